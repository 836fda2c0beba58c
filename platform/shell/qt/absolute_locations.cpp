// Absolute data and cache folders for Qt and its webview.
#include "absolute_locations.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace shell::qt {
namespace {

QString account_home() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !found->pw_dir)
    return {};
  const QString home = QFile::decodeName(found->pw_dir);
  return QDir::isAbsolutePath(home) ? QDir::cleanPath(home) : QString();
}

// Ours alone: a folder (not a link) of this account that nobody else may enter.
bool private_folder(const QByteArray& path) {
  struct stat st {};
  return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 077) == 0;
}

// The same folder at every start where it can be, so the page's storage is kept.
QString private_temp_home() {
  QString temp = QDir::tempPath();
  if (!QDir::isAbsolutePath(temp)) temp = "/tmp";
  const QByteArray fixed =
      QFile::encodeName(temp + "/zok-tray-home-" + QString::number(::geteuid()));
  (void)::mkdir(fixed.constData(), 0700);
  if (private_folder(fixed)) return QFile::decodeName(fixed);
  // Someone else's, or not a folder: a fresh one, for this start only.
  QByteArray fresh = QFile::encodeName(temp + "/zok-tray-home-XXXXXX");
  if (::mkdtemp(fresh.data()) != nullptr) return QFile::decodeName(fresh);
  return {};
}

} // namespace

void make_locations_absolute() {
  const bool data =
      QDir::isAbsolutePath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
  const bool cache =
      QDir::isAbsolutePath(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation));
  if (data && cache) return;
  QString home = account_home();
  if (home.isEmpty()) home = private_temp_home();
  if (home.isEmpty()) return;
  if (!data) qputenv("XDG_DATA_HOME", QFile::encodeName(home + "/.local/share"));
  if (!cache) qputenv("XDG_CACHE_HOME", QFile::encodeName(home + "/.cache"));
}

} // namespace shell::qt
