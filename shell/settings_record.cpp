/*
 * Converts the settings record to and from the fixed-size binary layout of settingona.ini. kFields
 * gives each field's name, byte offset, size, kind and SettingsRecord member. Encoding fills a
 * zeroed buffer field by field. Texts are converted to the code page and cut to fit, integers are
 * written as 4 bytes little-endian, and flags as one byte. Decoding reads each field the bytes
 * fully cover, converts it back and names the rest in missing, so they keep their start values.
 * Bytes between fields, such as 215 and 4325 to 4327, are always written as zero and never read.
 */
#include "shell/settings_record.h"

#include <cstring>

#include "engine/text.h"

namespace vardomir {

namespace {

// One field of the record: offset, size and where it lives in the struct.
enum class Kind { Text, Int, Bool };

// Only the member pointer that matches kind is set.
struct Field {
    const char* name;
    std::size_t offset;
    std::size_t size;
    Kind kind;
    std::string SettingsRecord::*text = nullptr;
    std::int32_t SettingsRecord::*number = nullptr;
    bool SettingsRecord::*flag = nullptr;
};

constexpr Field text(const char* n, std::size_t o, std::size_t s, std::string SettingsRecord::*m)
{
    return {n, o, s, Kind::Text, m, nullptr, nullptr};
}
// Integers always take 4 bytes and flags 1. Only text fields give their own size.
constexpr Field integer(const char* n, std::size_t o, std::int32_t SettingsRecord::*m)
{
    return {n, o, 4, Kind::Int, nullptr, m, nullptr};
}
constexpr Field boolean(const char* n, std::size_t o, bool SettingsRecord::*m)
{
    return {n, o, 1, Kind::Bool, nullptr, nullptr, m};
}

using R = SettingsRecord;
// The offsets must match the file byte for byte. This order is also the order of names in missing.
constexpr Field kFields[] = {
    text("ServerIP", 0, 200, &R::ServerIP),
    integer("ServerPort", 200, &R::ServerPort),
    text("RconPassword", 204, 10, &R::RconPassword),
    boolean("chb", 214, &R::chb),
    integer("interwal", 216, &R::interwal),
    text("cmd", 220, 4096, &R::cmd),
    boolean("panel", 4316, &R::panel),
    boolean("itemchb", 4317, &R::itemchb),
    boolean("puste", 4318, &R::puste),
    boolean("tk", 4319, &R::tk),
    integer("tkv", 4320, &R::tkv),
    boolean("zeruj", 4324, &R::zeruj),
    integer("zv", 4328, &R::zv),
    boolean("witaj", 4332, &R::witaj),
    text("prefix", 4333, 200, &R::prefix),
    text("sufix", 4533, 200, &R::sufix),
    boolean("wewy", 4733, &R::wewy),
    boolean("plik", 4734, &R::plik),
    boolean("cenzuruj", 4735, &R::cenzuruj),
    boolean("zrozm", 4736, &R::zrozm),
    boolean("baza", 4737, &R::baza),
    boolean("itemlog", 4738, &R::itemlog),
    boolean("adm", 4739, &R::adm),
    boolean("ranking", 4740, &R::ranking),
    boolean("strangers", 4741, &R::strangers),
};

std::string toCrLf(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A line feed that already follows a carriage return is left alone, so "a\nb\r\nc" becomes
        // "a\r\nb\r\nc".
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            out += '\r';
        out += text[i];
    }
    return out;
}

std::string fromCrLf(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    return out;
}

} // namespace

std::string encodeSettingsRecord(const SettingsRecord& record)
{
    std::string bytes(kSettingsRecordSize, '\0');
    for (const Field& f : kFields) {
        char* at = bytes.data() + f.offset;
        switch (f.kind) {
        case Kind::Text: {
            // The CRs are added after the code page conversion, so they count toward the field's
            // limit.
            std::string value = toCodePage(record.*f.text);
            if (f.text == &R::cmd)
                value = toCrLf(value);
            // The text ends at its first zero byte; keep room for the terminator.
            value = value.substr(0, std::min(value.find('\0'), f.size - 1));
            std::memcpy(at, value.data(), value.size());
            break;
        }
        case Kind::Int: {
            // A negative number is written in two's complement, so -1 becomes FF FF FF FF.
            const auto v = static_cast<std::uint32_t>(record.*f.number);
            for (int k = 0; k < 4; ++k)
                at[k] = static_cast<char>((v >> (8 * k)) & 0xFF);
            break;
        }
        case Kind::Bool:
            at[0] = record.*f.flag ? 1 : 0;
            break;
        }
    }
    return bytes;
}

DecodedSettings decodeSettingsRecord(std::string_view bytes)
{
    DecodedSettings out;
    for (const Field& f : kFields) {
        // A field counts only when all of its bytes are present. A text cut off part way through
        // is named missing, not read in part.
        if (f.offset + f.size > bytes.size()) {
            out.missing.emplace_back(f.name);
            continue;
        }
        const std::string_view raw = bytes.substr(f.offset, f.size);
        switch (f.kind) {
        case Kind::Text: {
            // A field without a zero byte is taken up to its last byte but one,
            // the longest text the field can carry.
            std::string_view value = raw.substr(0, std::min(raw.find('\0'), f.size - 1));
            std::string decoded = fromCodePage(value);
            if (f.text == &R::cmd)
                decoded = fromCrLf(decoded);
            out.record.*f.text = std::move(decoded);
            break;
        }
        case Kind::Int: {
            std::uint32_t v = 0;
            for (int k = 0; k < 4; ++k)
                v |= static_cast<std::uint32_t>(static_cast<unsigned char>(raw[static_cast<std::size_t>(k)]))
                     << (8 * k);
            // The cast back gives the signed value, so FF FF FF FF reads as -1.
            out.record.*f.number = static_cast<std::int32_t>(v);
            break;
        }
        case Kind::Bool:
            // Any byte other than zero reads as ticked.
            out.record.*f.flag = raw[0] != 0;
            break;
        }
    }
    return out;
}

} // namespace vardomir
