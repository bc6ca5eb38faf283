// Build tool: draws the launcher's placeholder pictures from their description (launcher_art.txt)
// and writes them as files and as one C++ source that builds them into the program as resources.
//   art_generator <description> <output folder>
// writes <output folder>/<kind>/<id>.<bmp|png> and <output folder>/art_resources.cpp.
//
// Bitmaps are 24-bit BMP files, bottom row first, rows padded to 4 bytes. The shaped ones (window,
// button) have key-colour (magenta) corners drawn without smoothing, so that every pixel is either
// exactly the key colour or part of the picture.
#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

struct Colour {
    double r = 0, g = 0, b = 0;
};

struct Picture {
    std::string kind;  // bmp, png, ico
    int id = 0;
    int width = 0, height = 0;
    std::string shape;
    Colour top, bottom, ink;
    std::string label, label2;
    int line = 0;
};

bool ParseColour(const std::string& text, Colour& out) {
    if (text.size() != 7 || text[0] != '#') return false;
    unsigned value = 0;
    if (std::sscanf(text.c_str() + 1, "%6x", &value) != 1) return false;
    out = {((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0};
    return true;
}

bool ParseLine(const std::string& line, Picture& p) {
    std::istringstream in(line);
    std::string name, size, fill, ink;
    if (!(in >> name >> size >> p.shape >> fill >> ink)) return false;
    const std::size_t slash = name.find('/');
    if (slash == std::string::npos) return false;
    p.kind = name.substr(0, slash);
    p.id = std::atoi(name.c_str() + slash + 1);
    if (std::sscanf(size.c_str(), "%dx%d", &p.width, &p.height) != 2 || p.width <= 0 || p.height <= 0) return false;
    const std::size_t colon = fill.find(':');
    if (colon == std::string::npos || !ParseColour(fill.substr(0, colon), p.top) ||
        !ParseColour(fill.substr(colon + 1), p.bottom) || !ParseColour(ink, p.ink))
        return false;
    const std::size_t open = line.find('"'), close = line.rfind('"');
    if (open != std::string::npos && close > open) {
        std::string label = line.substr(open + 1, close - open - 1);
        const std::size_t bar = label.find('|');
        p.label = label.substr(0, bar);
        if (bar != std::string::npos) p.label2 = label.substr(bar + 1);
    }
    return p.kind == "bmp" || p.kind == "png" || p.kind == "ico";
}

void SetColour(cairo_t* cr, const Colour& c, double alpha = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

Colour Mix(const Colour& a, const Colour& b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

void Gradient(cairo_t* cr, const Picture& p, double y0, double y1, double alpha = 1.0) {
    cairo_pattern_t* g = cairo_pattern_create_linear(0, y0, 0, y1);
    cairo_pattern_add_color_stop_rgba(g, 0, p.top.r, p.top.g, p.top.b, alpha);
    cairo_pattern_add_color_stop_rgba(g, 1, p.bottom.r, p.bottom.g, p.bottom.b, alpha);
    cairo_set_source(cr, g);
    cairo_pattern_destroy(g);
}

void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// Text centred on (cx, cy), or starting at cx when `left`.
void Text(cairo_t* cr, const std::string& text, double cx, double cy, double size, bool bold, bool serif,
          bool left = false) {
    cairo_select_font_face(cr, serif ? "Serif" : "Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, text.c_str(), &e);
    const double x = left ? cx : cx - e.width / 2 - e.x_bearing;
    cairo_move_to(cr, x, cy - e.height / 2 - e.y_bearing);
    cairo_show_text(cr, text.c_str());
}

// Everything outside the rounded outline is left in the key colour, with hard edges.
void KeyColourOutside(cairo_t* cr, const Picture& p, double radius) {
    cairo_set_source_rgb(cr, 1, 0, 1);
    cairo_paint(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    RoundedRect(cr, 0, 0, p.width, p.height, radius);
    cairo_clip(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
}

void DrawSplash(cairo_t* cr, const Picture& p) {
    Gradient(cr, p, 0, p.height);
    cairo_paint(cr);
    SetColour(cr, p.ink, 0.8);
    cairo_set_line_width(cr, 2);
    cairo_rectangle(cr, 1, 1, p.width - 2, p.height - 2);
    cairo_stroke(cr);
    SetColour(cr, p.ink);
    Text(cr, p.label, 24, 38, 32, true, true, true);
    SetColour(cr, Mix(p.ink, p.bottom, 0.3));
    Text(cr, p.label2, 26, 73, 13, false, false, true);
}

void DrawWindow(cairo_t* cr, const Picture& p) {
    KeyColourOutside(cr, p, 9);
    Gradient(cr, p, 0, p.height);
    cairo_paint(cr);
    // The banner's place, shown until the page arrives.
    cairo_set_source_rgb(cr, 0.04, 0.06, 0.09);
    cairo_rectangle(cr, 10, 44, 710, 400);
    cairo_fill(cr);
    SetColour(cr, p.ink, 0.45);
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, 9.5, 43.5, 711, 401);
    cairo_stroke(cr);
    SetColour(cr, p.ink, 0.9);
    cairo_set_line_width(cr, 2);
    RoundedRect(cr, 1, 1, p.width - 2, p.height - 2, 8);
    cairo_stroke(cr);
    SetColour(cr, p.ink);
    Text(cr, p.label, 16, 23, 22, true, true, true);
    SetColour(cr, p.ink, 0.35);
    cairo_move_to(cr, 10, 449.5);
    cairo_line_to(cr, 280, 449.5);
    cairo_stroke(cr);
}

void DrawButton(cairo_t* cr, const Picture& p) {
    const double radius = std::min(6.0, p.height / 3.0);
    KeyColourOutside(cr, p, radius);
    Gradient(cr, p, 0, p.height);
    cairo_paint(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.25);
    cairo_set_line_width(cr, 1);
    RoundedRect(cr, 0.5, 0.5, p.width - 1, p.height - 1, radius);
    cairo_stroke(cr);
    SetColour(cr, p.ink);
    Text(cr, p.label, p.width / 2.0, p.height / 2.0, p.height * 0.5, true, false);
}

// The closed box shows its top 17 rows (the box's height); the rows below stay transparent.
void DrawBox(cairo_t* cr, const Picture& p) {
    constexpr double kFace = 17;
    RoundedRect(cr, 0.5, 0.5, p.width - 1, kFace - 1, 3);
    Gradient(cr, p, 0, kFace);
    cairo_fill_preserve(cr);
    SetColour(cr, p.ink, 0.6);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    SetColour(cr, p.ink);
    cairo_move_to(cr, 107, 6);
    cairo_line_to(cr, 114, 6);
    cairo_line_to(cr, 110.5, 11);
    cairo_close_path(cr);
    cairo_fill(cr);
}

void DrawEntry(cairo_t* cr, const Picture& p) {
    Gradient(cr, p, 0, 17, 0.94);
    cairo_rectangle(cr, 0, 0, p.width, 17);
    cairo_fill(cr);
    SetColour(cr, p.ink, 0.15);
    cairo_rectangle(cr, 0, 16, p.width, 1);
    cairo_fill(cr);
}

void DrawCaption(cairo_t* cr, const Picture& p) {
    RoundedRect(cr, 1, 3, p.width - 2, p.height - 6, (p.height - 6) / 2.0);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.55);
    cairo_fill(cr);
    SetColour(cr, p.ink);
    cairo_set_line_width(cr, 1.5);
    cairo_arc(cr, 16, p.height / 2.0, 7, 0, 2 * M_PI);
    cairo_stroke(cr);
    cairo_move_to(cr, 9, p.height / 2.0);
    cairo_line_to(cr, 23, p.height / 2.0);
    cairo_stroke(cr);
    cairo_save(cr);
    cairo_translate(cr, 16, p.height / 2.0);
    cairo_scale(cr, 0.45, 1);
    cairo_arc(cr, 0, 0, 7, 0, 2 * M_PI);
    cairo_restore(cr);
    cairo_stroke(cr);
    Text(cr, p.label, 30, p.height / 2.0, 12, true, false, true);
}

void DrawIcon(cairo_t* cr, const Picture& p) {
    RoundedRect(cr, 1, 1, p.width - 2, p.height - 2, 6);
    Gradient(cr, p, 0, p.height);
    cairo_fill(cr);
    SetColour(cr, p.ink);
    Text(cr, p.label, p.width / 2.0, p.height / 2.0, p.height * 0.7, true, true);
}

bool Draw(cairo_t* cr, const Picture& p) {
    if (p.shape == "splash") DrawSplash(cr, p);
    else if (p.shape == "window") DrawWindow(cr, p);
    else if (p.shape == "button") DrawButton(cr, p);
    else if (p.shape == "box") DrawBox(cr, p);
    else if (p.shape == "entry") DrawEntry(cr, p);
    else if (p.shape == "caption") DrawCaption(cr, p);
    else if (p.shape == "icon") DrawIcon(cr, p);
    else return false;
    return true;
}

void PutU16(std::string& out, uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void PutU32(std::string& out, uint32_t v) {
    PutU16(out, v & 0xFFFF);
    PutU16(out, v >> 16);
}

// A 24-bit BMP of an opaque ARGB32 surface.
std::string EncodeBmp(cairo_surface_t* s) {
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    const uint32_t rowBytes = (static_cast<uint32_t>(w) * 3 + 3) & ~3u;
    const uint32_t pixelBytes = rowBytes * static_cast<uint32_t>(h);
    std::string out;
    out += "BM";
    PutU32(out, 54 + pixelBytes);
    PutU32(out, 0);
    PutU32(out, 54);
    PutU32(out, 40);
    PutU32(out, static_cast<uint32_t>(w));
    PutU32(out, static_cast<uint32_t>(h));
    PutU16(out, 1);
    PutU16(out, 24);
    PutU32(out, 0);
    PutU32(out, pixelBytes);
    PutU32(out, 2835);
    PutU32(out, 2835);
    PutU32(out, 0);
    PutU32(out, 0);
    for (int y = h - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<std::size_t>(y) * stride);
        std::string line;
        for (int x = 0; x < w; ++x) {
            line += static_cast<char>(row[x] & 0xFF);
            line += static_cast<char>((row[x] >> 8) & 0xFF);
            line += static_cast<char>((row[x] >> 16) & 0xFF);
        }
        line.resize(rowBytes, '\0');
        out += line;
    }
    return out;
}

cairo_status_t AppendPng(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// Printable bytes as they are, the others as three-digit octal escapes (which never run into a
// following digit).
void AppendLiteral(std::string& out, const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % 96 == 0) out += i ? "\"\n    \"" : "    \"";
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?') {
            out += static_cast<char>(c);
        } else {
            char esc[5];
            std::snprintf(esc, sizeof esc, "\\%03o", c);
            out += esc;
        }
    }
    out += bytes.empty() ? "    \"\"" : "\"";
}

bool WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: art_generator <description> <output folder>\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "art_generator: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string outDir = argv[2];
    for (const char* sub : {"", "/bmp", "/png", "/ico"}) ::mkdir((outDir + sub).c_str(), 0755);

    std::string source =
        "// Generated by launcher/art/art_generator from launcher/art/launcher_art.txt: the launcher's\n"
        "// pictures as resources. Do not edit.\n#include \"launcher/resources.h\"\n\nnamespace {\n\n";
    std::string table = "struct Entry {\n    ResourceType type;\n    int id;\n    const char* bytes;\n"
                        "    std::size_t size;\n};\n\nconst Entry kEntries[] = {\n";
    std::string text;
    int lineNumber = 0, count = 0;
    while (std::getline(in, text)) {
        ++lineNumber;
        const std::size_t start = text.find_first_not_of(" \t");
        if (start == std::string::npos || text[start] == '#') continue;
        Picture p;
        p.line = lineNumber;
        if (!ParseLine(text, p)) {
            std::fprintf(stderr, "%s:%d: not a picture line\n", argv[1], lineNumber);
            return 1;
        }
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, p.width, p.height);
        cairo_t* cr = cairo_create(s);
        const bool drawn = Draw(cr, p);
        cairo_destroy(cr);
        cairo_surface_flush(s);
        if (!drawn) {
            std::fprintf(stderr, "%s:%d: unknown shape %s\n", argv[1], lineNumber, p.shape.c_str());
            cairo_surface_destroy(s);
            return 1;
        }
        std::string bytes;
        if (p.kind == "bmp") bytes = EncodeBmp(s);
        else cairo_surface_write_to_png_stream(s, AppendPng, &bytes);
        cairo_surface_destroy(s);
        const std::string file = outDir + "/" + p.kind + "/" + std::to_string(p.id) + (p.kind == "bmp" ? ".bmp" : ".png");
        if (!WriteFile(file, bytes)) {
            std::fprintf(stderr, "art_generator: cannot write %s\n", file.c_str());
            return 1;
        }
        const std::string name = "k" + p.kind + std::to_string(p.id);
        source += "// " + p.kind + "/" + std::to_string(p.id) + ", " + std::to_string(p.width) + " x " +
                  std::to_string(p.height) + "\nconst char " + name + "[] =\n";
        AppendLiteral(source, bytes);
        source += ";\n\n";
        const char* type = p.kind == "bmp" ? "Bitmap" : p.kind == "png" ? "Png" : "Icon";
        table += "    {ResourceType::" + std::string(type) + ", " + std::to_string(p.id) + ", " + name + ", sizeof " +
                 name + " - 1},\n";
        ++count;
    }
    table += "};\n\n}  // namespace\n\n"
             "std::string_view BuiltInResource(ResourceType type, int id) {\n"
             "    for (const Entry& e : kEntries)\n"
             "        if (e.type == type && e.id == id) return {e.bytes, e.size};\n"
             "    return {};\n}\n";
    if (!WriteFile(outDir + "/art_resources.cpp", source + table)) {
        std::fprintf(stderr, "art_generator: cannot write the resource source\n");
        return 1;
    }
    std::printf("art_generator: %d pictures\n", count);
    return 0;
}
