#include "xml.h"

#include "document.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/SAX2.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

namespace navtrak::xml {
namespace {

// Deeper than any KML document nests, and the bound of libxml2's own tree
// builder: neither libxml2 nor libkml recurses deeper.
constexpr int kMaxDepth = 256;

// What the parse has met, kept in the parser's _private field.
struct Watch {
    bool tree = false;        // libxml2 builds the tree of the document
    bool terminating = false; // all bytes are in: errors now mean the end is missing
    bool doctype = false;
    bool tooMany = false;
    bool tooDeep = false;
    std::size_t elements = 0;
    int stopLine = 0; // where the document type or the element too many or too deep stands
    int depth = 0;    // elements open
    bool rootEnded = false;

    bool failed = false;
    bool failedAtEnd = false; // the first error came only once all bytes were in
    int errorLine = 0;
    std::string errorText;
    bool beyondBounds = false; // the error is one of libxml2's bounds, not of the syntax
    bool notXml = false;       // no element at all

    bool stopped() const { return doctype || tooMany || tooDeep; }

    std::string why() const {
        if (notXml)
            return "no XML element (not an XML document)";
        return errorText + (beyondBounds ? " (beyond the bounds of any Navtrak document)"
                                         : " (not well-formed XML)");
    }
};

// The mark of an element whose end tag was read, in the node's _private field.
char closedMark;

Watch &watchOf(void *context) {
    return *static_cast<Watch *>(static_cast<xmlParserCtxtPtr>(context)->_private);
}

void stop(void *context) {
    Watch &watch = watchOf(context);
    watch.stopLine = xmlSAX2GetLineNumber(context);
    xmlStopParser(static_cast<xmlParserCtxtPtr>(context));
}

// A document type declaration stops the parse before its internal subset, so
// no entity is declared and no external subset is asked for.
void onDocumentType(void *context, const xmlChar *, const xmlChar *, const xmlChar *) {
    watchOf(context).doctype = true;
    stop(context);
}

void onExternalSubset(void *, const xmlChar *, const xmlChar *, const xmlChar *) {}

void onStart(void *context, const xmlChar *name, const xmlChar *prefix, const xmlChar *uri,
             int namespaces, const xmlChar **namespaceList, int attributes, int defaulted,
             const xmlChar **attributeList) {
    Watch &watch = watchOf(context);
    if (++watch.elements > kMaxDocumentElements) {
        watch.tooMany = true;
        stop(context);
        return;
    }
    if (++watch.depth > kMaxDepth) {
        watch.tooDeep = true;
        stop(context);
        return;
    }
    if (watch.tree)
        xmlSAX2StartElementNs(context, name, prefix, uri, namespaces, namespaceList, attributes,
                              defaulted, attributeList);
}

// Once told that all bytes are in, libxml2 takes what is left of a cut end
// tag ("</Placem") for a whole one: only the end tags read before count.
void onEnd(void *context, const xmlChar *name, const xmlChar *prefix, const xmlChar *uri) {
    Watch &watch = watchOf(context);
    if (!watch.terminating) {
        watch.rootEnded = --watch.depth == 0;
        if (xmlNodePtr node = static_cast<xmlParserCtxtPtr>(context)->node; node && watch.tree)
            node->_private = &closedMark;
    }
    if (watch.tree)
        xmlSAX2EndElementNs(context, name, prefix, uri);
}

void onError(void *context, xmlErrorPtr error) {
    if (!error || error->level < XML_ERR_ERROR)
        return;
    Watch &watch = watchOf(context);
    if (watch.failed)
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
}

bool closed(xmlNodePtr node) { return node->_private == &closedMark; }

// The containers of a document stay when they are cut: their complete
// children are the recording.
bool isContainer(xmlNodePtr node) {
    const char *name = reinterpret_cast<const char *>(node->name);
    return std::strcmp(name, "kml") == 0 || std::strcmp(name, "Document") == 0 ||
           std::strcmp(name, "Folder") == 0;
}

// Drops every element cut short, with all it holds, except the containers,
// which keep their complete children. Only the last element of each level
// can be cut; libxml2 bounds the depth.
void dropCut(xmlNodePtr parent) {
    xmlNodePtr child = parent->children;
    while (child) {
        xmlNodePtr next = child->next;
        if (child->type == XML_ELEMENT_NODE && !closed(child)) {
            if (isContainer(child)) {
                dropCut(child);
            } else {
                xmlUnlinkNode(child);
                xmlFreeNode(child);
            }
        }
        child = next;
    }
}

struct FreeTree {
    void operator()(xmlDocPtr tree) const { xmlFreeDoc(tree); }
};
using Tree = std::unique_ptr<xmlDoc, FreeTree>;

// Parses bytes with the push parser: fed every byte without being told that
// they are all, it complains only of what no continuation could mend; what
// it says once told is about the missing end. The tree is built only when
// watch->tree asks for it.
Tree parse(const std::string &path, std::string_view bytes, Watch *watch) {
    xmlSAXHandler handler;
    std::memset(&handler, 0, sizeof handler);
    xmlSAXVersion(&handler, 2);
    handler.internalSubset = onDocumentType;
    handler.externalSubset = onExternalSubset;
    handler.startElementNs = onStart;
    handler.endElementNs = onEnd;
    // Every message comes through onError; XML_PARSE_NOERROR and
    // XML_PARSE_NOWARNING below silence the handlers that would print them.
    handler.serror = onError;
    if (!watch->tree) {
        handler.characters = nullptr;
        handler.ignorableWhitespace = nullptr;
        handler.cdataBlock = nullptr;
    }
    xmlParserCtxtPtr parser = xmlCreatePushParserCtxt(&handler, nullptr, nullptr, 0, path.c_str());
    if (!parser)
        return nullptr;
    parser->_private = watch;
    // No entity substitution, no DTD loaded or validated, no network.
    xmlCtxtUseOptions(parser, XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_NOERROR |
                                  XML_PARSE_NOWARNING);
    constexpr std::size_t kChunk = 1 << 20;
    for (std::size_t from = 0; from < bytes.size() && !watch->stopped(); from += kChunk) {
        const std::size_t n = std::min(kChunk, bytes.size() - from);
        xmlParseChunk(parser, bytes.data() + from, static_cast<int>(n), 0);
    }
    if (!watch->stopped()) {
        watch->terminating = true;
        xmlParseChunk(parser, nullptr, 0, 1);
    }
    Tree tree(parser->myDoc);
    parser->myDoc = nullptr;
    xmlFreeParserCtxt(parser);
    return tree;
}

std::string at(const std::string &path, int line) {
    return path + ":" + std::to_string(line > 0 ? line : 1) + ": ";
}

// The complete elements of a document cut short, written out as XML.
bool recover(const std::string &path, std::string_view bytes, std::string *recovered,
             std::string *error) {
    Watch watch;
    watch.tree = true;
    const Tree tree = parse(path, bytes, &watch);
    const xmlNodePtr root = tree ? xmlDocGetRootElement(tree.get()) : nullptr;
    xmlChar *text = nullptr;
    int size = 0;
    if (root) {
        dropCut(root);
        xmlDocDumpMemoryEnc(tree.get(), &text, &size, "UTF-8");
    }
    if (!text) {
        *error = path + ": cannot read the complete part of the cut document";
        return false;
    }
    recovered->assign(reinterpret_cast<const char *>(text), static_cast<std::size_t>(size));
    xmlFree(text);
    return true;
}

} // namespace

bool check(const std::string &path, std::string_view bytes, Checked *checked, std::string *error) {
    // A first reading without a tree decides; only a document cut short is
    // read again to keep its complete elements.
    Watch watch;
    if (!parse(path, bytes, &watch) && !watch.failed) {
        *error = path + ": cannot start the XML parser";
        return false;
    }
    if (watch.doctype) {
        *error = at(path, watch.stopLine) +
                 "a document type declaration (<!DOCTYPE ...>); a Navtrak document has none, "
                 "and its entities are neither read nor expanded";
        return false;
    }
    if (watch.tooMany) {
        *error = at(path, watch.stopLine) + "more than " + std::to_string(kMaxDocumentElements) +
                 " XML elements, more than any Navtrak recording holds";
        return false;
    }
    if (watch.tooDeep) {
        *error = at(path, watch.stopLine) + "elements nested more than " +
                 std::to_string(kMaxDepth) + " deep, deeper than any Navtrak document";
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
    Checked result;
    if (watch.failed) {
        // Everything but the end was sound. A document whose root element
        // is complete is not cut short: what follows it is wrong.
        if (watch.rootEnded) {
            *error = at(path, watch.errorLine) + watch.why();
            return false;
        }
        if (!recover(path, bytes, &result.recovered, error))
            return false;
        result.truncated = true;
    }
    *checked = std::move(result);
    return true;
}

} // namespace navtrak::xml
