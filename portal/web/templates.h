// The portal's pages: mustache templates (kainjow), read once from the
// templates folder at start, rendered with a context built as JSON.
//
// Every value a page shows goes through {{name}}, which escapes it for
// HTML; the only {{{...}}} of the tree is the layout's body, which is the
// output of another template, never a value.
#pragma once

#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace portal::web {

class Templates {
public:
    // Reads every NAME.mustache of folder. False and what is wrong in *error
    // (a missing folder or layout, a template mustache cannot parse).
    bool load(const std::string &folder, std::string *error);

    // The page: template name rendered with context, inside the layout.
    std::string page(const std::string &name, const nlohmann::json &context) const;
    // One template alone.
    std::string render(const std::string &name, const nlohmann::json &context) const;

private:
    std::map<std::string, std::string> texts_;
};

} // namespace portal::web
