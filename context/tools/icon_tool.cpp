// Draws the program's icons from the page's logo mark, and embeds icon PNGs as C++ pixels.
// Usage: icon_tool draw ICONS_DIR    (writes NxN.png for every size and icon.ico)
//        icon_tool embed OUT.cpp SIZE=PNG...
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t ICON_SIZES[] = {16, 24, 32, 48, 64, 128, 256};

struct Point {
  double x, y;
};
struct Shape {
  std::vector<Point> points; // in the logo's 24 x 24 view box
  std::array<std::uint8_t, 3> rgb;
};

// The logo mark: two sails in the accent pair over a hull.
const std::vector<Shape> MARK = {
    {{{12, 3}, {12, 17}, {5, 17}}, {0x2D, 0xD4, 0xA0}},
    {{{13.5, 6}, {13.5, 17}, {19, 17}}, {0x22, 0xD3, 0xEE}},
    {{{4, 19.5}, {20, 19.5}, {18, 21.5}, {6, 21.5}}, {0x93, 0xA1, 0xB8}},
};
constexpr std::array<std::uint8_t, 3> BACKGROUND = {0x0A, 0x0F, 0x18};

bool inside(const std::vector<Point>& poly, double x, double y) {
  bool in = false;
  for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const Point &a = poly[i], &b = poly[j];
    if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) in = !in;
  }
  return in;
}

bool inside_rounded_square(double x, double y, double size, double radius) {
  double cx = std::clamp(x, radius, size - radius), cy = std::clamp(y, radius, size - radius);
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
}

// R, G, B, A rows from the top, 8 x 8 samples per pixel, straight alpha.
Bytes draw(std::uint32_t size) {
  constexpr int SAMPLES = 8;
  const double s = size;
  // The mark's box is x 4..20, y 3..21.5; centre it and let it fill 70 % of the tile.
  const double scale = s * 0.70 / 18.5, mx = 12.0, my = 12.25;
  Bytes out(std::size_t{size} * size * 4, 0);
  for (std::uint32_t py = 0; py < size; ++py)
    for (std::uint32_t px = 0; px < size; ++px) {
      double r = 0, g = 0, b = 0, a = 0;
      for (int sy = 0; sy < SAMPLES; ++sy)
        for (int sx = 0; sx < SAMPLES; ++sx) {
          double x = px + (sx + 0.5) / SAMPLES, y = py + (sy + 0.5) / SAMPLES;
          if (!inside_rounded_square(x, y, s, s * 0.22)) continue;
          std::array<std::uint8_t, 3> c = BACKGROUND;
          double vx = (x - s / 2) / scale + mx, vy = (y - s / 2) / scale + my;
          for (const Shape& shape : MARK)
            if (inside(shape.points, vx, vy)) c = shape.rgb;
          r += c[0], g += c[1], b += c[2], a += 1;
        }
      std::uint8_t* p = &out[(std::size_t{py} * size + px) * 4];
      if (a > 0) {
        p[0] = static_cast<std::uint8_t>(std::lround(r / a));
        p[1] = static_cast<std::uint8_t>(std::lround(g / a));
        p[2] = static_cast<std::uint8_t>(std::lround(b / a));
        p[3] = static_cast<std::uint8_t>(std::lround(255.0 * a / (SAMPLES * SAMPLES)));
      }
    }
  return out;
}

bool write_png(const std::string& path, const Bytes& rgba, std::uint32_t size) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = size;
  image.height = size;
  image.format = PNG_FORMAT_RGBA;
  return png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
}

bool read_png(const std::string& path, std::uint32_t size, Bytes& bgra) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_BGRA;
  if (image.width != size || image.height != size) {
    png_image_free(&image);
    return false;
  }
  bgra.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, bgra.data(), 0, nullptr) != 0;
}

bool read_file(const std::string& path, Bytes& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

void put16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& b, std::uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

// An .ico whose images are stored as PNG, 32 bits per pixel.
bool write_ico(const std::string& path, const std::vector<Bytes>& pngs) {
  Bytes ico;
  put16(ico, 0);
  put16(ico, 1); // icon
  put16(ico, static_cast<std::uint32_t>(pngs.size()));
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(pngs.size());
  for (std::size_t i = 0; i < pngs.size(); ++i) {
    std::uint32_t size = ICON_SIZES[i];
    ico.push_back(static_cast<std::uint8_t>(size == 256 ? 0 : size)); // 0 means 256
    ico.push_back(static_cast<std::uint8_t>(size == 256 ? 0 : size));
    ico.push_back(0); // no palette
    ico.push_back(0);
    put16(ico, 1);  // planes
    put16(ico, 32); // bits per pixel
    put32(ico, static_cast<std::uint32_t>(pngs[i].size()));
    put32(ico, offset);
    offset += static_cast<std::uint32_t>(pngs[i].size());
  }
  for (const Bytes& png : pngs)
    ico.insert(ico.end(), png.begin(), png.end());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(ico.data()), static_cast<std::streamsize>(ico.size()));
  return out.good();
}

int run_draw(const std::string& dir) {
  std::vector<Bytes> pngs;
  for (std::uint32_t size : ICON_SIZES) {
    std::string path = dir + "/" + std::to_string(size) + "x" + std::to_string(size) + ".png";
    Bytes png;
    if (!write_png(path, draw(size), size) || !read_file(path, png)) {
      std::cerr << "icon_tool: cannot write " << path << "\n";
      return 1;
    }
    pngs.push_back(std::move(png));
  }
  if (!write_ico(dir + "/icon.ico", pngs)) {
    std::cerr << "icon_tool: cannot write icon.ico\n";
    return 1;
  }
  return 0;
}

int run_embed(int argc, char** argv) {
  std::ostringstream os;
  os << "// Generated by icon_tool from icons/*.png; do not edit.\n"
        "#include <cstdint>\n\n#include \"embedded_icons.h\"\n\nnamespace context {\n"
        "namespace {\n\n";
  std::ostringstream table;
  for (int i = 3; i < argc; ++i) {
    std::string arg = argv[i];
    std::size_t eq = arg.find('=');
    std::uint32_t size = eq == std::string::npos ? 0 : std::stoul(arg.substr(0, eq));
    Bytes bgra;
    if (size == 0 || !read_png(arg.substr(eq + 1), size, bgra)) {
      std::cerr << "icon_tool: cannot read " << arg << "\n";
      return 1;
    }
    os << "constexpr std::uint8_t ICON_" << size << "[] = {";
    for (std::size_t j = 0; j < bgra.size(); ++j)
      os << (j % 24 == 0 ? "\n " : "") << ' ' << unsigned{bgra[j]} << ',';
    os << "\n};\n";
    table << "    {" << size << ", ICON_" << size << "},\n";
  }
  os << "\nconstexpr os::EmbeddedIconImage IMAGES[] = {\n"
     << table.str() << "};\n\n"
     << "}  // namespace\n\nstd::span<const os::EmbeddedIconImage> embedded_icon_images() {\n"
        "  return IMAGES;\n}\n\n}  // namespace context\n";
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << os.str();
  return out.good() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "draw" && argc == 3) return run_draw(argv[2]);
  if (mode == "embed" && argc >= 3) return run_embed(argc, argv);
  std::cerr << "usage: icon_tool draw ICONS_DIR | icon_tool embed OUT.cpp SIZE=PNG...\n";
  return 2;
}
