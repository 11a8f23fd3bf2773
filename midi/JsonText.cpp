/*
 * Turns a juce::var tree into JSON text in one of two layouts, a single line or indented lines.
 * Each entry point creates a writer with its layout, lets it walk the tree recursively while
 * appending to one string, and moves that string out. Strings come out as pure ASCII, since
 * everything from 0x7F up is escaped.
 */
#include "midi/JsonText.h"

#include <charconv>
#include <cmath>

namespace orvane {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void escaped(std::string& out, uint32_t unit) {
    out += "\\u";
    out += kHex[(unit >> 12) & 0xF];
    out += kHex[(unit >> 8) & 0xF];
    out += kHex[(unit >> 4) & 0xF];
    out += kHex[unit & 0xF];
}

// The text's UTF-8 (JUCE keeps it valid) with JSON's escapes.
void quoted(std::string& out, const juce::String& text) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.toRawUTF8());
    const size_t length = text.getNumBytesAsUTF8();
    out += '"';
    for (size_t i = 0; i < length;) {
        const uint8_t c = p[i];
        if (c >= 0x20 && c < 0x7F) {
            if (c == '"' || c == '\\') out += '\\';
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        if (c < 0x80) {
            switch (c) {
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                escaped(out, c);
            }
            ++i;
            continue;
        }
        // A multi-byte sequence; a cut or broken one (never made by JUCE)
        // shows as U+FFFD rather than as a read past the end.
        const size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        // Keeps the lead byte's payload; the loop then adds six bits per following byte. E2 82 AC
        // goes 0x2, 0x82, 0x20AC.
        uint32_t code = need == 4 ? c & 0x07u : need == 3 ? c & 0x0Fu : c & 0x1Fu;
        // A stray continuation byte has a `need` of 1 and is never whole. The length test also
        // keeps the loop's reads inside the text.
        bool whole = need > 1 && i + need <= length;
        for (size_t k = 1; whole && k < need; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) whole = false;
            code = (code << 6) | (p[i + k] & 0x3Fu);
        }
        if (!whole || code > 0x10FFFF) {
            escaped(out, 0xFFFD);
            // Skips one byte only, so a good character right behind a cut sequence is still read.
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            // Less 0x10000, twenty bits remain, ten for each half: U+1F600 leaves 0xF600, which
            // gives D83D and DE00.
            code -= 0x10000;
            escaped(out, 0xD800 + (code >> 10));
            escaped(out, 0xDC00 + (code & 0x3FF));
        } else {
            escaped(out, code);
        }
        i += need;
    }
    out += '"';
}

void integer(std::string& out, int64_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

void number(std::string& out, double value) {
    if (!std::isfinite(value)) {
        // JSON has no notation for infinity or NaN.
        out += "null";
        return;
    }
    // Whole numbers keep their point, as the JSON library writes them, so
    // that they read back as floating values.
    if (std::trunc(value) == value && std::fabs(value) < 1e15) {
        // The bound of 1e15 keeps the cast well inside int64_t. 3 comes out as "3.0", while 1e15
        // itself goes below and comes out as "1e+15".
        integer(out, static_cast<int64_t>(value));
        out += ".0";
        return;
    }
    char digits[32];
    // Without a format or precision, to_chars writes the shortest text that reads back to the same
    // double, such as "0.1"; it fits in 32 bytes.
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

// An empty array or object counts as a container too, so [[], 1] is spread over lines in the
// indented layout.
bool scalar(const juce::var& value) { return !value.isArray() && value.getDynamicObject() == nullptr; }

class Writer {
public:
    explicit Writer(bool lines) : lines(lines) {}

    void write(const juce::var& value, int indent) {
        if (value.isString()) {
            quoted(out, value.toString());
        } else if (value.isBool()) {
            out += static_cast<bool>(value) ? "true" : "false";
        } else if (value.isInt() || value.isInt64()) {
            integer(out, static_cast<juce::int64>(value));
        } else if (value.isDouble()) {
            number(out, static_cast<double>(value));
        } else if (const auto* array = value.getArray()) {
            writeArray(*array, indent);
        } else if (auto* object = value.getDynamicObject()) {
            writeObject(*object, indent);
        } else {
            // void, undefined, methods and binary data have no JSON form.
            out += "null";
        }
    }

    std::string out;

private:
    // CRLF line ends, then the indentation in blanks; each nesting level adds two.
    void newLine(int indent) {
        out += "\r\n";
        out.append(static_cast<size_t>(indent), ' ');
    }

    void writeArray(const juce::Array<juce::var>& array, int indent) {
        out += '[';
        bool flat = !lines;
        if (lines) {
            // Even in the indented layout an array of scalars stays on one line, as in [1, 2, 3];
            // a single nested container puts every element on its own line. An empty array stays
            // flat and gives [].
            flat = true;
            for (const auto& element : array) flat = flat && scalar(element);
        }
        for (int i = 0; i < array.size(); ++i) {
            if (i > 0) out += flat ? ", " : ",";
            if (!flat) newLine(indent + 2);
            write(array.getReference(i), indent + 2);
        }
        if (!flat && !array.isEmpty()) newLine(indent);
        out += ']';
    }

    // Unlike arrays, objects with members always break into lines in the indented layout, even
    // when they hold only scalars.
    void writeObject(juce::DynamicObject& object, int indent) {
        out += '{';
        const auto& members = object.getProperties();
        for (int i = 0; i < members.size(); ++i) {
            if (i > 0) out += lines ? "," : ", ";
            if (lines) newLine(indent + 2);
            quoted(out, members.getName(i).toString());
            out += ": ";
            write(*members.getVarPointerAt(i), indent + 2);
        }
        // An empty object gets no line break and gives {}.
        if (lines && members.size() > 0) newLine(indent);
        out += '}';
    }

    bool lines;
};

} // namespace

std::string jsonLine(const juce::var& value) {
    Writer writer(false);
    writer.write(value, 0);
    // `out` is a member, not a local variable, so without the move the whole text would be copied.
    return std::move(writer.out);
}

std::string jsonLines(const juce::var& value) {
    Writer writer(true);
    writer.write(value, 0);
    return std::move(writer.out);
}

} // namespace orvane
