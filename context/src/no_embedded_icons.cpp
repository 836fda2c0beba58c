// Windows builds link no icon images: the default window icon is the executable's icon group.
#include "embedded_icons.h"

namespace context {

std::span<const os::EmbeddedIconImage> embedded_icon_images() {
  return {};
}

} // namespace context
