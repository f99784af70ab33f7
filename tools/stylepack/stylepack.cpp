// stylepack: turns a readable theme source into the container the editor carries.
//
//   stylepack [--damage=signature|stream] SOURCE OUTPUT
//
// Source: "key = value" lines (name, version, credit..., style, frame), then a [palette] section
// of "Role[/Group] = colour" lines, where a colour is #rrggbb, #aarrggbb or the name of a role
// given earlier (taken from the same group), then a [stylesheet] section copied as it stands.
// '#' starts a comment line outside [stylesheet].
//
// Container: the 13 bytes "VCL_STYLE 2.0", then one zlib stream holding, little-endian:
//   str name, str version, u8 n + n × str credit, str style, str frame,
//   u16 n + n × (u8 group, str role, u32 0xAARRGGBB), u32 length + UTF-8 style sheet
// where str is u16 length + UTF-8 bytes and group is 0 all, 1 active, 2 inactive, 3 disabled.
// Entries for all groups come first, so that the per-group ones refine them.
//
// --damage writes a deliberately unreadable container for tests: a wrong signature, or a zlib
// stream whose header check fails.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>
#include <zlib.h>

namespace {

constexpr std::string_view kSignature = "VCL_STYLE 2.0";

// The colour roles the editor's reader knows, by their Qt names.
constexpr std::array<std::string_view, 20> kRoles = {
    "WindowText",  "Button",        "Light",       "Midlight",        "Dark",
    "Mid",         "Text",          "BrightText",  "ButtonText",      "Base",
    "Window",      "Shadow",        "Highlight",   "HighlightedText", "Link",
    "LinkVisited", "AlternateBase", "ToolTipBase", "ToolTipText",     "PlaceholderText"};

constexpr std::array<std::string_view, 4> kGroups = {"", "Active", "Inactive", "Disabled"};

struct Entry {
    std::uint8_t group;
    std::string role;
    std::uint32_t argb;
};

struct Theme {
    std::string name;
    std::string version;
    std::vector<std::string> credits;
    std::string style;
    std::string frame;
    std::vector<Entry> entries;
    std::string styleSheet;
};

class SourceError : public std::runtime_error {
public:
    SourceError(const std::string& file, int line, const std::string& what)
        : std::runtime_error(file + ":" + std::to_string(line) + ": " + what)
    {
    }
};

std::string Trim(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r");
    return std::string(s.substr(first, last - first + 1));
}

bool ParseHexColour(const std::string& text, std::uint32_t& argb)
{
    if (text.size() != 7 && text.size() != 9)
        return false;
    if (text[0] != '#')
        return false;
    std::uint32_t value = 0;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    argb = text.size() == 7 ? (0xFF000000u | value) : value;
    return true;
}

class SourceParser {
public:
    explicit SourceParser(std::string file) : file_(std::move(file)) {}

    Theme Parse(std::istream& in)
    {
        std::string line;
        while (std::getline(in, line)) {
            ++lineNo_;
            if (section_ == Section::StyleSheet) {
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                theme_.styleSheet += line;
                theme_.styleSheet += '\n';
                continue;
            }
            const std::string text = Trim(line);
            if (text.empty() || text[0] == '#')
                continue;
            if (text == "[palette]") {
                section_ = Section::Palette;
                continue;
            }
            if (text == "[stylesheet]") {
                section_ = Section::StyleSheet;
                continue;
            }
            const auto eq = text.find('=');
            if (eq == std::string::npos)
                Fail("expected 'key = value'");
            const std::string key = Trim(std::string_view(text).substr(0, eq));
            const std::string value = Trim(std::string_view(text).substr(eq + 1));
            if (section_ == Section::Header)
                HeaderLine(key, value);
            else
                PaletteLine(key, value);
        }
        if (theme_.name.empty())
            Fail("no 'name'");
        if (theme_.version.empty())
            Fail("no 'version'");
        if (theme_.style.empty())
            Fail("no 'style'");
        // All-group entries first: applied in order, the per-group ones then refine them.
        std::stable_sort(
            theme_.entries.begin(), theme_.entries.end(),
            [](const Entry& a, const Entry& b) { return (a.group == 0) > (b.group == 0); });
        return theme_;
    }

private:
    enum class Section { Header, Palette, StyleSheet };

    [[noreturn]] void Fail(const std::string& what) const
    {
        throw SourceError(file_, lineNo_, what);
    }

    void HeaderLine(const std::string& key, const std::string& value)
    {
        if (value.size() > 0xFFFF)
            Fail("value too long");
        if (key == "name")
            theme_.name = value;
        else if (key == "version")
            theme_.version = value;
        else if (key == "credit")
            theme_.credits.push_back(value);
        else if (key == "style")
            theme_.style = value;
        else if (key == "frame") {
            if (value != "dark" && value != "light")
                Fail("frame must be 'dark' or 'light'");
            theme_.frame = value;
        } else
            Fail("unknown key '" + key + "'");
        if (theme_.credits.size() > 0xFF)
            Fail("too many credits");
    }

    void PaletteLine(const std::string& key, const std::string& value)
    {
        std::string role = key;
        std::uint8_t group = 0;
        if (const auto slash = key.find('/'); slash != std::string::npos) {
            role = key.substr(0, slash);
            const std::string groupName = key.substr(slash + 1);
            const auto it = std::find(kGroups.begin() + 1, kGroups.end(), groupName);
            if (it == kGroups.end())
                Fail("unknown colour group '" + groupName + "'");
            group = static_cast<std::uint8_t>(it - kGroups.begin());
        }
        if (std::find(kRoles.begin(), kRoles.end(), role) == kRoles.end())
            Fail("unknown colour role '" + role + "'");
        std::uint32_t argb = 0;
        if (!ParseHexColour(value, argb) && !Lookup(value, group, argb))
            Fail("'" + value + "' is neither a colour nor a role given earlier");
        colours_[{role, group}] = argb;
        theme_.entries.push_back({group, role, argb});
        if (theme_.entries.size() > 0xFFFF)
            Fail("too many palette entries");
    }

    // A role's colour in a group: the group's own entry, else the one for all groups.
    bool Lookup(const std::string& role, std::uint8_t group, std::uint32_t& argb) const
    {
        for (const std::uint8_t g : {group, std::uint8_t{0}}) {
            if (const auto it = colours_.find({role, g}); it != colours_.end()) {
                argb = it->second;
                return true;
            }
        }
        return false;
    }

    std::string file_;
    int lineNo_ = 0;
    Section section_ = Section::Header;
    Theme theme_;
    std::map<std::pair<std::string, std::uint8_t>, std::uint32_t> colours_;
};

class Writer {
public:
    void U8(std::uint8_t v) { bytes_.push_back(v); }
    void U16(std::uint16_t v)
    {
        U8(static_cast<std::uint8_t>(v));
        U8(static_cast<std::uint8_t>(v >> 8));
    }
    void U32(std::uint32_t v)
    {
        U16(static_cast<std::uint16_t>(v));
        U16(static_cast<std::uint16_t>(v >> 16));
    }
    void Str(const std::string& s)
    {
        U16(static_cast<std::uint16_t>(s.size()));
        bytes_.insert(bytes_.end(), s.begin(), s.end());
    }
    void LongStr(const std::string& s)
    {
        U32(static_cast<std::uint32_t>(s.size()));
        bytes_.insert(bytes_.end(), s.begin(), s.end());
    }
    const std::vector<std::uint8_t>& Bytes() const noexcept { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

std::vector<std::uint8_t> Serialise(const Theme& theme)
{
    Writer w;
    w.Str(theme.name);
    w.Str(theme.version);
    w.U8(static_cast<std::uint8_t>(theme.credits.size()));
    for (const auto& credit : theme.credits)
        w.Str(credit);
    w.Str(theme.style);
    w.Str(theme.frame);
    w.U16(static_cast<std::uint16_t>(theme.entries.size()));
    for (const auto& e : theme.entries) {
        w.U8(e.group);
        w.Str(e.role);
        w.U32(e.argb);
    }
    w.LongStr(theme.styleSheet);
    return w.Bytes();
}

std::vector<std::uint8_t> Compress(const std::vector<std::uint8_t>& content)
{
    uLongf size = compressBound(static_cast<uLong>(content.size()));
    std::vector<std::uint8_t> out(size);
    if (compress2(out.data(), &size, content.data(), static_cast<uLong>(content.size()),
                  Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("zlib could not compress the theme");
    out.resize(size);
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    std::string damage;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.substr(0, 9) == "--damage=")
            damage = std::string(arg.substr(9));
        else
            files.emplace_back(arg);
    }
    if (files.size() != 2 || (!damage.empty() && damage != "signature" && damage != "stream")) {
        std::cerr << "usage: stylepack [--damage=signature|stream] SOURCE OUTPUT\n";
        return 2;
    }
    try {
        std::ifstream in(files[0], std::ios::binary);
        if (!in)
            throw std::runtime_error("cannot read " + files[0]);
        const Theme theme = SourceParser(files[0]).Parse(in);

        std::vector<std::uint8_t> container(kSignature.begin(), kSignature.end());
        const auto stream = Compress(Serialise(theme));
        container.insert(container.end(), stream.begin(), stream.end());
        if (damage == "signature")
            container[0] = 'X';
        else if (damage == "stream")
            container[kSignature.size() + 1] ^= 0x01; // FLG no longer checks against CMF

        // Write beside the target and rename, so that a failed run leaves no half file behind.
        const std::string temp = files[1] + ".tmp";
        {
            std::ofstream out(temp, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(container.data()),
                      static_cast<std::streamsize>(container.size()));
            out.close();
            if (!out)
                throw std::runtime_error("cannot write " + temp);
        }
        std::remove(files[1].c_str()); // rename does not replace a file everywhere
        if (std::rename(temp.c_str(), files[1].c_str()) != 0) {
            std::remove(temp.c_str());
            throw std::runtime_error("cannot replace " + files[1]);
        }
    } catch (const std::exception& e) {
        std::cerr << "stylepack: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
