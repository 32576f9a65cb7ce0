// The first reading of a document's bytes, by libxml2, before libkml sees
// them. Pilots send their documents by mail, so the bytes are hostile: this
// step refuses a document type declaration (no entity is ever declared, let
// alone expanded, and no external subset is fetched), refuses more elements
// than kMaxDocumentElements or nested deeper than 256, and tells a document cut short by a crash from
// one that is broken. (libkml's own parser, expat, stops at the first entity
// declaration and fetches no external entity; it is never even handed a
// document type.)
//
// A crash of the simulator leaves the end of the plug-in's stream unwritten:
// the bytes are then a prefix of a sound document. They are read in
// libxml2's recovery mode, and only the elements whose end tag is in the
// file are kept, so that a placemark cut in the middle is dropped whole.
#pragma once

#include <string>
#include <string_view>

namespace navtrak::xml {

struct Checked {
    bool truncated = false;
    // When truncated: the complete elements, written out again as XML for
    // libkml. Empty otherwise: the bytes themselves are sound.
    std::string recovered;
};

// Checks bytes, the content of the file at path. On a refusal returns false
// with "PATH:LINE: what is wrong" in *error.
bool check(const std::string &path, std::string_view bytes, Checked *checked, std::string *error);

} // namespace navtrak::xml
