// rich_text.cpp -- parsing of text markup into styled runs. Tags take effect only when they are well formed
// and closed; everything else stays in the text as written.
#include "engine/ui/rich_text.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace engine::ui {

namespace {

// Turns marked-up text into styled runs in two stages. Tokenize cuts the source into text and tag
// tokens and pairs closing tags with opening ones; ParseRichText then walks the tokens, keeping
// the current style in stacks and counters, and emits text under that style. Only paired tags
// change the style, while unpaired ones are emitted as ordinary text. Tokens hold offsets into the
// source, which must therefore stay alive during parsing, but the finished runs own their strings.
struct NamedColor {
    std::string_view name;
    Color color;
};

// Searched in order with an exact, case-sensitive comparison, so "Red" is not found. Note that
// "green" is half intensity and "lime" is the full green channel.
constexpr NamedColor Names[] = {
    {"black", {0, 0, 0, 1}},
    {"white", {1, 1, 1, 1}},
    {"red", {1, 0, 0, 1}},
    {"green", {0, 0.5f, 0, 1}},
    {"lime", {0, 1, 0, 1}},
    {"blue", {0, 0, 1, 1}},
    {"yellow", {1, 1, 0, 1}},
    {"cyan", {0, 1, 1, 1}},
    {"aqua", {0, 1, 1, 1}},
    {"magenta", {1, 0, 1, 1}},
    {"fuchsia", {1, 0, 1, 1}},
    {"grey", {0.5f, 0.5f, 0.5f, 1}},
    {"gray", {0.5f, 0.5f, 0.5f, 1}},
    {"orange", {1, 0.647f, 0, 1}},
    {"purple", {0.5f, 0, 0.5f, 1}},
    {"brown", {0.647f, 0.165f, 0.165f, 1}},
    {"navy", {0, 0, 0.5f, 1}},
    {"teal", {0, 0.5f, 0.5f, 1}},
    {"maroon", {0.5f, 0, 0, 1}},
    {"olive", {0.5f, 0.5f, 0, 1}},
    {"silver", {0.753f, 0.753f, 0.753f, 1}},
};

// Returns -1 for a character that is not a hex digit, which ParseColor uses to reject the whole
// value.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

enum class TagKind { Color, Bold, Italic, Size };

struct Token {
    // Half-open range. The tokens follow each other without gaps or overlaps, so emitting an
    // inactive tag's range reproduces it exactly.
    std::size_t begin = 0, end = 0;  // in the source
    bool isTag = false;
    bool closing = false;
    TagKind kind = TagKind::Bold;
    Color color;
    float size = 0.0f;
    bool active = false;  // a tag that was matched and takes effect
    int partner = -1;
};

// Reads "<...>" at text[pos]; false when it is not a tag we know, written correctly.
bool ReadTag(std::string_view text, std::size_t pos, Token& t) {
    // The first '>' ends the candidate, even inside quotes. In "a < <b>" the first '<' yields the
    // body " <b", which is refused, and the scan then reaches the real tag at the second '<'.
    const std::size_t close = text.find('>', pos);
    if (close == std::string_view::npos) {
        return false;
    }
    std::string_view body = text.substr(pos + 1, close - pos - 1);
    // The token is filled in before the tag is known to be valid, so its contents mean nothing
    // when false is returned.
    t.begin = pos;
    t.end = close + 1;
    t.isTag = true;
    t.closing = !body.empty() && body.front() == '/';
    if (t.closing) {
        body.remove_prefix(1);
        // Closing tags must match exactly: no value, spaces or capitals are accepted.
        if (body == "color")
            t.kind = TagKind::Color;
        else if (body == "b")
            t.kind = TagKind::Bold;
        else if (body == "i")
            t.kind = TagKind::Italic;
        else if (body == "size")
            t.kind = TagKind::Size;
        else
            return false;
        return true;
    }
    if (body == "b") {
        t.kind = TagKind::Bold;
        return true;
    }
    if (body == "i") {
        t.kind = TagKind::Italic;
        return true;
    }
    const std::size_t eq = body.find('=');
    if (eq == std::string_view::npos) {
        return false;
    }
    const std::string_view name = body.substr(0, eq);
    std::string_view value = body.substr(eq + 1);
    // Quotes are removed only as a matching pair. The length test keeps a lone quote character
    // from counting as both ends.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    if (name == "color") {
        const auto c = ParseColor(value);
        if (!c) {
            return false;
        }
        t.kind = TagKind::Color;
        t.color = *c;
        return true;
    }
    if (name == "size") {
        float v = 0.0f;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
        // The number must use up the whole value, so "20px" is refused, as are zero and negative
        // sizes. A refused tag stays in the text.
        if (ec != std::errc() || end != value.data() + value.size() || v <= 0.0f) {
            return false;
        }
        t.kind = TagKind::Size;
        t.size = v;
        return true;
    }
    return false;
}

Token TextToken(std::size_t begin, std::size_t end) {
    Token t;
    t.begin = begin;
    t.end = end;
    return t;
}

// Works in two passes: the first splits the source, the second marks the tags that have a partner.
// Pairing needs the whole list, because an opening tag's effect depends on whether a closing one
// follows.
std::vector<Token> Tokenize(std::string_view text) {
    std::vector<Token> tokens;
    std::size_t textStart = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] == '<') {
            Token t;
            if (ReadTag(text, pos, t)) {
                // Flushes the text collected before the tag; adjacent tags leave nothing to flush
                // and produce no empty token.
                if (pos > textStart) {
                    tokens.push_back(TextToken(textStart, pos));
                }
                tokens.push_back(t);
                pos = t.end;
                textStart = pos;
                continue;
            }
        }
        // Also reached for a '<' that starts no valid tag; it simply stays part of the pending
        // text.
        ++pos;
    }
    if (textStart < text.size()) {
        tokens.push_back(TextToken(textStart, text.size()));
    }
    // A closing tag matches the latest open tag of its kind that is still unmatched.
    std::vector<int> open;
    for (int i = 0; i < static_cast<int>(tokens.size()); ++i) {
        Token& t = tokens[static_cast<std::size_t>(i)];
        if (!t.isTag) {
            continue;
        }
        if (!t.closing) {
            open.push_back(i);
            continue;
        }
        // Searching by kind lets different kinds overlap: in "<b><i>x</b></i>" the "</b>" skips
        // the open "<i>" and finds "<b>", and "</i>" still finds its own partner. A closing tag
        // that finds none stays inactive.
        for (auto it = open.rbegin(); it != open.rend(); ++it) {
            Token& o = tokens[static_cast<std::size_t>(*it)];
            if (o.kind == t.kind) {
                o.active = t.active = true;
                o.partner = i;
                t.partner = *it;
                // A reverse iterator's base is one element further on, so next(it).base() points
                // at the matched entry itself. The erase invalidates the iterators in use, so the
                // loop must end here.
                open.erase(std::next(it).base());
                break;
            }
        }
    }
    return tokens;
}

struct Style {
    std::optional<Color> color;
    std::optional<float> size;
    // Counters instead of flags, so in "<b><b>x</b>y</b>" the inner closing tag only drops the
    // count to 1 and y stays bold.
    int bold = 0;
    int italic = 0;
};

}  // namespace

std::optional<Color> ParseColor(std::string_view value) {
    if (!value.empty() && value.front() == '#') {
        const std::string_view hex = value.substr(1);
        if (hex.size() != 6 && hex.size() != 8) {
            return std::nullopt;
        }
        // Alpha starts at 1 and is overwritten only by the eight-digit form. "#FF8000" gives
        // 255/255 = 1, 128/255 = about 0.502, 0 and alpha 1.
        float channels[4] = {1, 1, 1, 1};
        for (std::size_t i = 0; i < hex.size() / 2; ++i) {
            const int hi = HexDigit(hex[2 * i]);
            const int lo = HexDigit(hex[2 * i + 1]);
            if (hi < 0 || lo < 0) {
                return std::nullopt;
            }
            channels[i] = static_cast<float>(hi * 16 + lo) / 255.0f;
        }
        return Color{channels[0], channels[1], channels[2], channels[3]};
    }
    for (const NamedColor& n : Names) {
        if (n.name == value) {
            return n.color;
        }
    }
    // Reached for unknown names and for an empty value.
    return std::nullopt;
}

std::vector<TextRun> ParseRichText(std::string_view text) {
    const std::vector<Token> tokens = Tokenize(text);
    std::vector<TextRun> runs;
    // Each active tag kind keeps a stack so nested tags of one kind restore the outer value.
    std::vector<Color> colors;
    std::vector<float> sizes;
    Style style;
    auto emit = [&](std::string_view piece) {
        if (piece.empty()) {
            return;
        }
        TextRun run;
        run.text = std::string(piece);
        run.color = colors.empty() ? std::nullopt : std::optional<Color>(colors.back());
        run.size = sizes.empty() ? std::nullopt : std::optional<float>(sizes.back());
        run.bold = style.bold > 0;
        run.italic = style.italic > 0;
        // Joins pieces that tokenizing separated without a style change. An unclosed "<b>a"
        // arrives as two pieces and becomes the single run "<b>a".
        if (!runs.empty() && runs.back().color == run.color && runs.back().size == run.size &&
            runs.back().bold == run.bold && runs.back().italic == run.italic) {
            runs.back().text += run.text;
        } else {
            runs.push_back(std::move(run));
        }
    };
    for (const Token& t : tokens) {
        if (!t.isTag || !t.active) {
            emit(text.substr(t.begin, t.end - t.begin));
            continue;
        }
        const int delta = t.closing ? -1 : 1;
        switch (t.kind) {
            case TagKind::Bold:
                style.bold += delta;
                break;
            case TagKind::Italic:
                style.italic += delta;
                break;
            case TagKind::Color:
                // Pairs of one kind always nest, because a closing tag takes the latest open one.
                // The pop therefore removes the colour its own partner pushed and cannot meet an
                // empty stack.
                if (t.closing)
                    colors.pop_back();
                else
                    colors.push_back(t.color);
                break;
            case TagKind::Size:
                if (t.closing)
                    sizes.pop_back();
                else
                    sizes.push_back(t.size);
                break;
        }
    }
    return runs;
}

// Goes through the full parser so that it agrees with what is displayed: "<b>Hi</b> <i>" becomes
// "Hi <i>", since the unclosed tag is shown.
std::string StripRichText(std::string_view text) {
    std::string out;
    for (const TextRun& r : ParseRichText(text)) {
        out += r.text;
    }
    return out;
}

}  // namespace engine::ui
