// Table of contents, rasterising and packing of the image bank.
// Depends on librsvg (SVG parsing and rendering) and cairo (the pixel surface).
#include "bank.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "output/file.h"

namespace imagebank {

std::vector<Entry> ReadManifest(const std::filesystem::path& manifest) {
  std::ifstream in(manifest);
  if (!in) throw std::runtime_error("cannot open " + manifest.string());
  std::vector<Entry> entries;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const auto hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream fields(line);
    Entry entry;
    std::string source;
    std::string ink;
    if (!(fields >> entry.name)) continue;  // blank or comment line
    std::string extra;
    if (!(fields >> source >> entry.width >> entry.height >> ink) || (fields >> extra) ||
        entry.width == 0 || entry.height == 0 || entry.width > 0xFFFF || entry.height > 0xFFFF ||
        (ink != "light" && ink != "dark")) {
      throw std::runtime_error(manifest.string() + ":" + std::to_string(number) +
                               ": expected 'name drawing width height light|dark'");
    }
    entry.light_ink = ink == "light";
    entry.source = manifest.parent_path() / source;
    entries.push_back(entry);
  }
  return entries;
}

namespace {

struct GObjectFree {
  void operator()(RsvgHandle* handle) const { g_object_unref(handle); }
};
struct SurfaceFree {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextFree {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};

std::string TakeMessage(GError* error) {
  std::string message = error != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return message;
}

}  // namespace

Bitmap Rasterise(const Entry& entry) {
  const std::string where = entry.source.string();
  GError* error = nullptr;
  std::unique_ptr<RsvgHandle, GObjectFree> handle(rsvg_handle_new_from_file(where.c_str(), &error));
  if (!handle) throw std::runtime_error(where + ": " + TakeMessage(error));
  rsvg_handle_set_dpi(handle.get(), 96.0);

  gdouble own_width = 0;
  gdouble own_height = 0;
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &own_width, &own_height) ||
      own_width != entry.width || own_height != entry.height) {
    throw std::runtime_error(where + ": the drawing's width and height must be " +
                             std::to_string(entry.width) + " x " + std::to_string(entry.height) +
                             " px");
  }

  const int w = static_cast<int>(entry.width);
  const int h = static_cast<int>(entry.height);
  std::unique_ptr<cairo_surface_t, SurfaceFree> surface(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h));
  std::unique_ptr<cairo_t, ContextFree> cr(cairo_create(surface.get()));
  cairo_set_source_rgb(cr.get(), 1.0, 1.0, 1.0);  // white paper
  cairo_paint(cr.get());
  const RsvgRectangle viewport{0.0, 0.0, static_cast<double>(w), static_cast<double>(h)};
  if (!rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &error)) {
    throw std::runtime_error(where + ": " + TakeMessage(error));
  }
  cairo_surface_flush(surface.get());

  Bitmap bitmap;
  bitmap.width = entry.width;
  bitmap.height = entry.height;
  bitmap.light_ink = entry.light_ink;
  bitmap.ink.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  const unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
    for (int x = 0; x < w; ++x) {
      const std::uint32_t pixel = row[x];
      const unsigned r = (pixel >> 16) & 0xFF;
      const unsigned g = (pixel >> 8) & 0xFF;
      const unsigned b = pixel & 0xFF;
      const unsigned luma = (299 * r + 587 * g + 114 * b) / 1000;
      bitmap.ink[static_cast<std::size_t>(y * w + x)] = luma < 128 ? 1 : 0;
    }
  }
  return bitmap;
}

std::vector<std::uint8_t> PackBank(const std::vector<Bitmap>& pictures,
                                   std::vector<unsigned>& offsets) {
  std::vector<std::uint8_t> bank;
  offsets.clear();
  for (const Bitmap& picture : pictures) {
    offsets.push_back(static_cast<unsigned>(bank.size()));
    const auto put16 = [&bank](unsigned value) {
      bank.push_back(static_cast<std::uint8_t>(value & 0xFF));
      bank.push_back(static_cast<std::uint8_t>(value >> 8));
    };
    put16(picture.width);
    put16(picture.height);
    const std::size_t count = picture.ink.size();
    const std::size_t first = bank.size();
    bank.resize(first + (count + 7) / 8, 0);
    for (std::size_t p = 0; p < count; ++p) {
      if (picture.ink[p] != 0) bank[first + p / 8] |= static_cast<std::uint8_t>(1u << (p % 8));
    }
    bank.push_back(0xFF);
  }
  bank.resize(bank.size() + 10, 0);
  return bank;
}

void WriteBankSource(const std::filesystem::path& path, const std::vector<std::uint8_t>& bank,
                     const std::vector<Entry>& entries, const std::vector<unsigned>& offsets) {
  std::ostringstream out;
  out << "// Generated by hazeloop-imagebank from data/images/images.txt; do not edit.\n"
      << "//\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    char line[160];
    std::snprintf(line, sizeof line, "// %5u  %3u x %3u  %s\n", offsets[i], entries[i].width,
                  entries[i].height, entries[i].source.filename().string().c_str());
    out << line;
  }
  out << "#include \"gfx/image_bank.h\"\n\n"
      << "extern const unsigned char ImageBank[" << bank.size() << "] = {\n";
  for (std::size_t i = 0; i < bank.size(); i += 16) {
    out << "   ";
    for (std::size_t j = i; j < i + 16 && j < bank.size(); ++j) {
      char byte[8];
      std::snprintf(byte, sizeof byte, " 0x%02X,", bank[j]);
      out << byte;
    }
    out << "\n";
  }
  out << "};\n";

  const std::string text = out.str();
  host::WriteWholeFile(path.string(), text.data(), text.size());
}

void WriteBankBinary(const std::filesystem::path& path, const std::vector<std::uint8_t>& bank) {
  host::WriteWholeFile(path.string(), bank.data(), bank.size());
}

}  // namespace imagebank
