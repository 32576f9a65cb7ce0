#include "xml.h"

#include "document.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/SAX2.h>
#include <libxml/xmlerror.h>

namespace navtrak::xml {
namespace {

// What the parse has met, kept in the parser's _private field.
struct Watch {
    Handler *handler = nullptr;
    bool terminating = false; // all bytes are in: errors now mean the end is missing
    std::size_t elements = 0;
    int depth = 0; // elements open
    bool rootEnded = false;
    const xmlChar *lastUri = nullptr; // the namespace of the last element begun
    Space lastSpace = Space::Kml;

    // A refusal of the pass or of the handler, where it stands.
    bool refused = false;
    int refusedLine = 0;
    std::string refusal;

    bool failed = false;
    bool failedAtEnd = false; // the first error came only once all bytes were in
    int errorLine = 0;
    std::string errorText;
    bool beyondBounds = false; // the error is one of libxml2's bounds, not of the syntax
    bool notXml = false;       // no element at all

    std::string why() const {
        if (notXml)
            return "no XML element (not an XML document)";
        return errorText + (beyondBounds ? " (beyond the bounds of any Navtrak document)"
                                         : " (not well-formed XML)");
    }
};

Watch &watchOf(void *context) {
    return *static_cast<Watch *>(static_cast<xmlParserCtxtPtr>(context)->_private);
}

void refuse(void *context, std::string why) {
    Watch &watch = watchOf(context);
    watch.refused = true;
    watch.refusedLine = xmlSAX2GetLineNumber(context);
    watch.refusal = std::move(why);
    xmlStopParser(static_cast<xmlParserCtxtPtr>(context));
}

// A document type declaration stops the parse before its internal subset, so
// no entity is declared and no external subset is asked for.
void onDocumentType(void *context, const xmlChar *, const xmlChar *, const xmlChar *) {
    refuse(context, "a document type declaration (<!DOCTYPE ...>); a Navtrak document has none, "
                    "and its entities are neither read nor expanded");
}

void onExternalSubset(void *, const xmlChar *, const xmlChar *, const xmlChar *) {}

std::string_view view(const xmlChar *text) {
    return text ? std::string_view(reinterpret_cast<const char *>(text)) : std::string_view();
}

Space spaceOf(const xmlChar *uri) {
    const std::string_view name = view(uri);
    if (name.empty() || name == "http://www.opengis.net/kml/2.2")
        return Space::Kml;
    // Google Earth's namespaces before KML became a standard.
    for (const char *earlier :
         {"http://earth.google.com/kml/2.0", "http://earth.google.com/kml/2.1",
          "http://earth.google.com/kml/2.2"})
        if (name == earlier)
            return Space::Kml;
    if (name == "http://www.google.com/kml/ext/2.2")
        return Space::Google;
    return Space::Other;
}

void onStart(void *context, const xmlChar *name, const xmlChar *, const xmlChar *uri, int,
             const xmlChar **, int attributes, int, const xmlChar **attributeList) {
    Watch &watch = watchOf(context);
    if (watch.terminating || watch.refused)
        return;
    if (++watch.elements > kMaxDocumentElements) {
        refuse(context, "more than " + std::to_string(kMaxDocumentElements) +
                            " XML elements, more than any Navtrak recording holds");
        return;
    }
    if (++watch.depth > kMaxDepth) {
        refuse(context, "elements nested more than " + std::to_string(kMaxDepth) +
                            " deep, deeper than any Navtrak document");
        return;
    }
    // Each attribute is five pointers: its name, prefix, namespace, and the
    // start and end of its value.
    std::string_view id;
    for (int i = 0; i < attributes; ++i) {
        const xmlChar **a = attributeList + 5 * i;
        if (view(a[0]) == "id" && (!a[2] || spaceOf(a[2]) == Space::Kml))
            id = std::string_view(reinterpret_cast<const char *>(a[3]),
                                  static_cast<std::size_t>(a[4] - a[3]));
    }
    // libxml2 keeps one copy of each namespace name: the last one's answer
    // stands for every element in the same namespace.
    if (uri != watch.lastUri) {
        watch.lastUri = uri;
        watch.lastSpace = spaceOf(uri);
    }
    std::string why;
    if (!watch.handler->start(view(name), watch.lastSpace, id, &why))
        refuse(context, std::move(why));
}

void onEnd(void *context, const xmlChar *, const xmlChar *, const xmlChar *) {
    Watch &watch = watchOf(context);
    if (watch.terminating || watch.refused)
        return;
    watch.rootEnded = --watch.depth == 0;
    std::string why;
    if (!watch.handler->end(&why))
        refuse(context, std::move(why));
}

void onText(void *context, const xmlChar *text, int length) {
    Watch &watch = watchOf(context);
    if (!watch.handler->wantsText() || watch.terminating || watch.refused || length <= 0)
        return;
    std::string why;
    if (!watch.handler->text(std::string_view(reinterpret_cast<const char *>(text),
                                              static_cast<std::size_t>(length)),
                             &why))
        refuse(context, std::move(why));
}

void onError(void *context, xmlErrorPtr error) {
    if (!error || error->level < XML_ERR_ERROR)
        return;
    Watch &watch = watchOf(context);
    if (watch.failed || watch.refused)
        return;
    watch.failed = true;
    watch.failedAtEnd = watch.terminating;
    watch.errorLine = error->line > 0 ? error->line : 1;
    std::string text = error->message ? error->message : "unreadable XML";
    // libxml2's own bounds (depth, length of a text) are those of a reader
    // of outside documents: its hint to lift them ("... use XML_PARSE_HUGE
    // option") is no advice for a judge.
    const auto hint = text.find("XML_PARSE_HUGE");
    if (hint != std::string::npos)
        text.erase(hint);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    // Some messages run over two lines ("Input is not proper UTF-8 ...\nBytes:
    // 0xB9 ..."); every refusal of our commands is one line.
    for (char &c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    if (hint != std::string::npos && text.ends_with(" use"))
        text.erase(text.size() - 4);
    watch.errorText = text;
    watch.beyondBounds = hint != std::string::npos;
    // Said of bytes that hold no element at all, blank or not.
    watch.notXml = error->code == XML_ERR_DOCUMENT_EMPTY;
    // Before the end, the first error decides: nothing after it is read.
    if (!watch.terminating)
        xmlStopParser(static_cast<xmlParserCtxtPtr>(context));
}

std::string at(const std::string &path, int line) {
    return path + ":" + std::to_string(line > 0 ? line : 1) + ": ";
}

// The parser's handlers, all of them: with no other handler of errors and
// warnings, libxml2 prints nothing, and with no handler of entities a
// reference to one is an error, since none can be declared.
xmlSAXHandler handlers() {
    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    sax.initialized = XML_SAX2_MAGIC;
    sax.internalSubset = onDocumentType;
    sax.externalSubset = onExternalSubset;
    sax.startElementNs = onStart;
    sax.endElementNs = onEnd;
    sax.characters = onText;
    sax.ignorableWhitespace = onText;
    sax.cdataBlock = onText;
    sax.serror = onError;
    return sax;
}

// No entity substitution, no DTD loaded or validated, no network, and every
// message through onError.
constexpr int kOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// Parses bytes as a whole: true when they are a sound document, every
// event handed over. False otherwise, with *watch telling a refusal.
bool parseWhole(std::string_view bytes, Watch *watch) {
    xmlParserCtxtPtr parser =
        xmlCreateMemoryParserCtxt(bytes.data(), static_cast<int>(bytes.size()));
    if (!parser)
        return false;
    // The context's own handler block, which it frees.
    *parser->sax = handlers();
    parser->_private = watch;
    xmlCtxtUseOptions(parser, kOptions);
    xmlParseDocument(parser);
    const bool sound = parser->wellFormed && !watch->failed && !watch->refused &&
                       watch->elements > 0 && watch->rootEnded;
    xmlFreeParserCtxt(parser);
    return sound;
}

} // namespace

bool read(const std::string &path, std::string_view bytes, Handler &handler, bool *truncated,
          std::string *error) {
    {
        Watch whole;
        whole.handler = &handler;
        if (parseWhole(bytes, &whole)) {
            *truncated = false;
            return true;
        }
        // A refusal before any error is the same in either parser.
        if (whole.refused) {
            *error = at(path, whole.refusedLine) + whole.refusal;
            return false;
        }
    }
    handler.restart();
    xmlSAXHandler sax = handlers();
    Watch watch;
    watch.handler = &handler;
    xmlParserCtxtPtr parser = xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, path.c_str());
    if (!parser) {
        *error = path + ": cannot start the XML parser";
        return false;
    }
    parser->_private = &watch;
    xmlCtxtUseOptions(parser, kOptions);
    constexpr std::size_t kChunk = std::size_t{64} << 10;
    auto going = [&watch] { return !watch.refused && !watch.failed; };
    for (std::size_t from = 0; from < bytes.size() && going(); from += kChunk) {
        const std::size_t n = std::min(kChunk, bytes.size() - from);
        xmlParseChunk(parser, bytes.data() + from, static_cast<int>(n), 0);
    }
    if (going()) {
        watch.terminating = true;
        xmlParseChunk(parser, nullptr, 0, 1);
    }
    xmlFreeParserCtxt(parser);

    if (watch.refused) {
        *error = at(path, watch.refusedLine) + watch.refusal;
        return false;
    }
    if (watch.failed && !watch.failedAtEnd) {
        *error = at(path, watch.errorLine) + watch.why();
        return false;
    }
    if (watch.elements == 0) {
        *error = at(path, watch.errorLine) +
                 (watch.failed && !watch.notXml ? watch.errorText + ": " : std::string()) +
                 "no XML element (not an XML document, or one cut short before its first "
                 "element)";
        return false;
    }
    // Everything but the end was sound. A document whose root element is
    // complete is not cut short: what follows it is wrong.
    if (watch.failed && watch.rootEnded) {
        *error = at(path, watch.errorLine) + watch.why();
        return false;
    }
    *truncated = watch.failed;
    return true;
}

} // namespace navtrak::xml
