#include "templates.h"

#include <filesystem>
#include <stdexcept>

#include <kainjow/mustache.hpp>

#include "files.h"

namespace portal::web {

namespace {

namespace mustache = kainjow::mustache;

constexpr std::size_t kMaxTemplateBytes = 1u << 20;

// JSON as mustache data: objects and lists as they are, texts as texts,
// numbers as their text, true and false as themselves, null as false.
mustache::data dataOf(const nlohmann::json &json) {
    switch (json.type()) {
    case nlohmann::json::value_t::object: {
        mustache::data out{mustache::data::type::object};
        for (const auto &[key, value] : json.items())
            out.set(key, dataOf(value));
        return out;
    }
    case nlohmann::json::value_t::array: {
        mustache::data out{mustache::data::type::list};
        for (const nlohmann::json &item : json)
            out.push_back(dataOf(item));
        return out;
    }
    case nlohmann::json::value_t::string: return mustache::data(json.get<std::string>());
    case nlohmann::json::value_t::boolean: return mustache::data(json.get<bool>());
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded: return mustache::data(false);
    default: return mustache::data(json.dump());
    }
}

} // namespace

bool Templates::load(const std::string &folder, std::string *error) {
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::filesystem::path &path = entry.path();
        if (path.extension() != ".mustache")
            continue;
        const std::optional<std::string> text =
            files::readBounded(path.string(), kMaxTemplateBytes, error);
        if (!text)
            return false;
        // Parsed once here to report a broken template at start, not at the
        // first request that needs it.
        mustache::mustache parsed{*text};
        if (!parsed.is_valid()) {
            *error = path.string() + ": " + parsed.error_message();
            return false;
        }
        texts_[path.stem().string()] = *text;
    }
    if (ec) {
        *error = folder + ": " + ec.message();
        return false;
    }
    if (!texts_.count("layout")) {
        *error = folder + ": no layout.mustache (is it the portal's templates folder?)";
        return false;
    }
    return true;
}

std::string Templates::render(const std::string &name, const nlohmann::json &context) const {
    const auto found = texts_.find(name);
    if (found == texts_.end())
        throw std::runtime_error("no template " + name);
    // A template object per rendering: kainjow's keeps state while it
    // renders, and pages render on many threads at once.
    mustache::mustache tmpl{found->second};
    return tmpl.render(dataOf(context));
}

std::string Templates::page(const std::string &name, const nlohmann::json &context) const {
    nlohmann::json layout = context;
    layout["body"] = render(name, context);
    return render("layout", layout);
}

} // namespace portal::web
