// Qt's data and cache folders, made absolute whatever HOME holds.
#pragma once

namespace shell::qt {

// WORKAROUND: Qt derives its data and cache folders (the webview profile's storage among them)
// from HOME; blank or relative, they lie below the working folder and the webview spins on
// them. Where that is so, XDG_DATA_HOME and XDG_CACHE_HOME are set, for this process and its
// children, below the account's home from the password database, or failing that below a
// private folder under the system's temporary folder. Call before QApplication exists.
void make_locations_absolute();

} // namespace shell::qt
