// The one pass of libxml2 over a document's bytes, as a stream of events
// for the reader of the document (reader.cpp). Pilots send their documents
// by mail, so the bytes are hostile: this pass refuses a document type
// declaration (no entity is ever declared, let alone expanded, and no
// external subset is fetched), refuses more elements than
// kMaxDocumentElements or nested deeper than kMaxDepth, and tells a
// document cut short by a crash from one that is broken. No tree is built:
// what the reader keeps is its own bounded business.
//
// A crash of the simulator leaves the end of the plug-in's stream unwritten:
// the bytes are then a prefix of a sound document. libxml2's push parser,
// fed every byte without being told that they are all, complains only of
// what no continuation could mend; what it says once told is about the
// missing end. So an error before that is a refusal, and an error after it
// means the document was cut: the events up to there stand, and no end of
// an element is reported once the end of the bytes is known, so that an
// element cut in the middle ("</Placem") is never taken for a whole one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace navtrak::xml {

// Deeper than any KML document nests, and the bound of libxml2's own tree
// builder.
inline constexpr int kMaxDepth = 256;

// The namespaces an element can be in, as a reader of KML tells them apart.
enum class Space {
    Kml,    // OGC KML 2.2, Google's earlier KML namespaces, or none
    Google, // Google's extensions (gx:)
    Other   // Atom, anything else
};

// What the reader is told, in document order. A handler refuses the
// document by returning false with its reason in *why (without the path
// or the line, which the pass adds).
class Handler {
public:
    Handler() = default;
    Handler(const Handler &) = default;
    Handler &operator=(const Handler &) = default;
    virtual ~Handler() = default;
    // Forgets every event: the bytes are read again from the start.
    virtual void restart() = 0;
    // Whether text() wants the text of the element open: most elements'
    // text (the blanks between tags) is never looked at.
    bool wantsText() const { return wantsText_; }
    // An element begins; id is the value of its id attribute (kml:id
    // too), or empty.
    virtual bool start(std::string_view name, Space space, std::string_view id,
                       std::string *why) = 0;
    // The element begun last and not yet ended ends, its end tag read
    // whole before the end of the bytes.
    virtual bool end(std::string *why) = 0;
    // Text of the element open, in pieces of any size (character
    // references and the predefined entities replaced, CDATA included).
    virtual bool text(std::string_view piece, std::string *why) = 0;

protected:
    bool wantsText_ = false;
};

// XML's blanks: space, tab, line feed and carriage return. (string_view's
// find_first_not_of(" \t\r\n") asks memchr of each byte, a cost the reader
// feels on every line it reads.)
inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

inline std::size_t leadingBlanks(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && isBlank(text[n]))
        ++n;
    return n;
}

// text without XML's blanks at either end.
inline std::string_view trimmed(std::string_view text) {
    text.remove_prefix(leadingBlanks(text));
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Reads bytes, the content of the file at path, into handler. On a refusal
// returns false with "PATH:LINE: what is wrong" in *error. Otherwise
// *truncated tells whether the bytes were cut short.
//
// The bytes are first parsed as a whole, libxml2's fastest way; only when
// that meets an error are they read again, fed to the push parser, to tell
// a document cut short from a broken one.
bool read(const std::string &path, std::string_view bytes, Handler &handler, bool *truncated,
          std::string *error);

} // namespace navtrak::xml
