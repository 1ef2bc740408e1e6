// The reader: simdjson's DOM, one document per parse, shared by the Values
// taken from it. A View is a simdjson element in opaque form.
#include <bit>
#include <limits>
#include <type_traits>

#include <simdjson.h>

#include "platform/json.hpp"

#include "platform/text.hpp"

namespace platform::json {
namespace {

namespace dom = simdjson::dom;
using detail::Handle;
using Kind = dom::element_type;

// `parsePadded` tells simdjson not to copy the text, so the bytes a caller promises through
// `padding` must cover what simdjson may read past the end.
static_assert(padding >= simdjson::SIMDJSON_PADDING);
// `std::bit_cast` needs equal sizes and trivially copyable types; a Handle carries an element's
// bits unread, which keeps simdjson out of the public header.
static_assert(sizeof(dom::element) == sizeof(Handle) && std::is_trivially_copyable_v<dom::element>);
// A range's iterators keep simdjson's own iterators in a Handle as well, so these must fit it in
// the same way.
static_assert(sizeof(dom::array::iterator) == sizeof(Handle) &&
              std::is_trivially_copyable_v<dom::array::iterator>);
static_assert(sizeof(dom::object::iterator) == sizeof(Handle) &&
              std::is_trivially_copyable_v<dom::object::iterator>);

// The handle must not be empty: reading the resulting element follows its document pointer.
// Callers go through `kindOf` or test the pointer first.
dom::element element(Handle h) noexcept { return std::bit_cast<dom::element>(h); }
template <typename T>
Handle handle(T simdjsonValue) noexcept { return std::bit_cast<Handle>(simdjsonValue); }

// Maps the empty handle to the null kind, so a missing member and a JSON null read alike and
// callers can test the kind before they touch an element.
Kind kindOf(Handle h) noexcept { return h.document == nullptr ? Kind::NULL_VALUE : element(h).type(); }

bool isNumber(Kind k) noexcept { return k == Kind::INT64 || k == Kind::UINT64 || k == Kind::DOUBLE; }

// For numbers only, since the default branch reads a double unchecked. Integers past 2^53 round to
// the nearest double.
double asDouble(dom::element e) noexcept {
    switch (e.type()) {
        case Kind::INT64: return static_cast<double>(e.get_int64().value_unsafe());
        case Kind::UINT64: return static_cast<double>(e.get_uint64().value_unsafe());
        default: return e.get_double().value_unsafe();
    }
}

// The first member of that name, or none.
std::optional<Handle> member(Handle object, std::string_view name) noexcept {
    // The handle must hold an object, as `value_unsafe` checks nothing. The search runs from the
    // first member on, which is why a repeated name yields its first value.
    auto found = element(object).get_object().value_unsafe().at_key(name);
    if (found.error()) return std::nullopt;
    return handle(found.value_unsafe());
}

// Declared ahead because `objectsEqual` and `equal` call each other for nested values.
bool equal(Handle a, Handle b) noexcept;

// Name by name, each name's first member: a name given twice counts once.
bool objectsEqual(Handle a, Handle b) noexcept {
    const dom::object x = element(a).get_object().value_unsafe();
    // The walked value is left unused on purpose: for {"a":1,"a":2} both steps compare the first
    // "a". `member(a, name)` cannot be empty here, as the name comes from that same object.
    for (auto [name, value] : x) {
        const auto other = member(b, name);
        if (!other || !equal(*member(a, name), *other)) return false;
    }
    const dom::object y = element(b).get_object().value_unsafe();
    // Finds names that only b has; shared ones were compared above. With {"x":1} against
    // {"x":1,"y":2} the first walk passes and this one fails at "y". Member counts would not do,
    // since a repeated name counts once.
    for (auto [name, value] : y) {
        if (!member(a, name)) return false;
    }
    return true;
}

bool equal(Handle a, Handle b) noexcept {
    // The same place in the same document, or two empty handles, need no walk. An empty handle and
    // a JSON null differ here and meet below as the same kind.
    if (a == b) return true;
    const Kind ka = kindOf(a), kb = kindOf(b);
    if (isNumber(ka) && isNumber(kb)) {
        // One double is enough to compare both as doubles, so 1 equals 1.0.
        if (ka == Kind::DOUBLE || kb == Kind::DOUBLE) return asDouble(element(a)) == asDouble(element(b));
        if (ka != kb) return false;  // an int64 and an integer beyond int64
        if (ka == Kind::INT64) return element(a).get_int64().value_unsafe() == element(b).get_int64().value_unsafe();
        return element(a).get_uint64().value_unsafe() == element(b).get_uint64().value_unsafe();
    }
    if (ka != kb) return false;
    switch (ka) {
        case Kind::NULL_VALUE: return true;
        case Kind::BOOL: return element(a).get_bool().value_unsafe() == element(b).get_bool().value_unsafe();
        case Kind::STRING: return element(a).get_string().value_unsafe() == element(b).get_string().value_unsafe();
        case Kind::ARRAY: {
            const auto x = element(a).get_array().value_unsafe();
            const auto y = element(b).get_array().value_unsafe();
            auto i = x.begin(), j = y.begin();
            for (; i != x.end() && j != y.end(); ++i, ++j) {
                if (!equal(handle(*i), handle(*j))) return false;
            }
            // The loop stops at the shorter array, so equality also needs both walks to be at
            // their end: [1] against [1,2] leaves j short of it.
            return !(i != x.end()) && !(j != y.end());
        }
        case Kind::OBJECT: return objectsEqual(a, b);
        default: return false;
    }
}

// Copies recursively, as deep as the document nests. The element must belong to a document;
// `View::node` answers for the empty handle itself.
Node toNode(dom::element e) {
    switch (e.type()) {
        case Kind::NULL_VALUE: return nullptr;
        case Kind::BOOL: return e.get_bool().value_unsafe();
        case Kind::INT64: return e.get_int64().value_unsafe();
        case Kind::UINT64: return e.get_uint64().value_unsafe();
        case Kind::DOUBLE: return e.get_double().value_unsafe();
        case Kind::STRING: return std::string(e.get_string().value_unsafe());
        case Kind::ARRAY: {
            Node out = Node::array();
            const dom::array list = e.get_array().value_unsafe();
            for (auto x : list) out.push_back(toNode(x));
            return out;
        }
        case Kind::OBJECT: {
            Node out = Node::object();
            auto& members = out.get_ref<Node::object_t&>();
            const dom::object object = e.get_object().value_unsafe();
            // `emplace` leaves an existing name alone, so the tree keeps the first of a repeated
            // name, as lookups do; assigning through `operator[]` would keep the last.
            for (auto [name, value] : object) members.emplace(name, toNode(value));
            return out;
        }
    }
    return nullptr;
}

// Used just for a refused top-level value, which is neither object nor array, so the default
// branch is left with the number kinds.
const char* kindName(Kind k) noexcept {
    switch (k) {
        case Kind::STRING: return "a string";
        case Kind::BOOL: return "a boolean";
        case Kind::NULL_VALUE: return "null";
        default: return "a number";
    }
}

// The parser's buffers grow to the largest text it has read, so a thread
// keeps one for texts of usual sizes only.
constexpr std::size_t kKeptParserLimit = std::size_t{4} << 20;
// A document takes about ten times its text's size; one is kept for the
// next text while it is small.
constexpr std::size_t kKeptDocumentLimit = std::size_t{64} << 10;

// Values hold this as `shared_ptr<const void>`; the deleter stored when it was made still destroys
// a Document.
struct Document {
    dom::document dom;
};

}  // namespace

// ---- View ----

View View::operator[](std::string_view name) const noexcept {
    if (kindOf(handle_) != Kind::OBJECT) return View();
    const auto found = member(handle_, name);
    return found ? View(*found) : View();
}

View View::operator[](std::size_t index) const noexcept {
    if (kindOf(handle_) != Kind::ARRAY) return View();
    // `at` steps through the array from its start, so a loop over positions costs quadratic time;
    // `elements()` walks it once.
    auto found = element(handle_).get_array().value_unsafe().at(index);
    return found.error() ? View() : View(handle(found.value_unsafe()));
}

View View::operator[](int index) const noexcept {
    // Without this test -1 would convert to a huge position instead of being refused outright.
    if (index < 0) return View();
    return (*this)[static_cast<std::size_t>(index)];
}

// Expects `found` to hold empty Views, as `lookup` makes them; names that are not met stay that
// way.
void View::lookupInto(const std::string_view* names, View* found, std::size_t count) const noexcept {
    if (kindOf(handle_) != Kind::OBJECT) return;
    std::size_t left = count;
    const dom::object object = element(handle_).get_object().value_unsafe();
    for (const auto field : object) {
        // A name already found keeps its first member.
        for (std::size_t i = 0; i < count; ++i) {
            // Tests the handle rather than `isNull()`: a member whose value is null counts as
            // found, so {"a":null,"a":1} gives null, as `operator[]` does. The inner loop goes on
            // after a match, so a name asked for twice is filled twice.
            if (found[i].handle_.document != nullptr || field.key != names[i]) continue;
            found[i] = View(handle(field.value));
            // Ends the pass once each name has its value, without reading the remaining members.
            if (--left == 0) return;
        }
    }
}

bool View::isNull() const noexcept { return kindOf(handle_) == Kind::NULL_VALUE; }
bool View::isObject() const noexcept { return kindOf(handle_) == Kind::OBJECT; }
bool View::isArray() const noexcept { return kindOf(handle_) == Kind::ARRAY; }
bool View::isString() const noexcept { return kindOf(handle_) == Kind::STRING; }

std::string_view View::stringView() const noexcept {
    if (kindOf(handle_) != Kind::STRING) return {};
    // Points at the unescaped text inside the document, so it is valid only while a Value holds
    // that document.
    return element(handle_).get_string().value_unsafe();
}

std::optional<std::string> View::optionalString() const {
    if (kindOf(handle_) != Kind::STRING) return std::nullopt;
    return std::string(stringView());
}

std::string View::stringValue() const { return std::string(stringView()); }

std::optional<std::int64_t> View::optionalInt() const noexcept {
    // simdjson reports UINT64 only for integers above the signed range, so INT64 alone covers what
    // fits; 1.0 is a double and is refused.
    if (kindOf(handle_) != Kind::INT64) return std::nullopt;
    return element(handle_).get_int64().value_unsafe();
}

std::int64_t View::intValue() const noexcept {
    // Text that does not convert, such as "-3" or "1e3", ends as 0, the same answer as a missing
    // member.
    if (kindOf(handle_) == Kind::STRING) return text::decimalInteger(stringView(), text::Sign::refused).value_or(0);
    return optionalInt().value_or(0);
}

View::Elements View::elements() const noexcept {
    // The Range constructor reads its container unchecked, so the kind must be settled here.
    return kindOf(handle_) == Kind::ARRAY ? Elements(handle_) : Elements();
}

View::Members View::members() const noexcept {
    return kindOf(handle_) == Kind::OBJECT ? Members(handle_) : Members();
}

bool operator==(const View& a, const View& b) noexcept { return equal(a.handle_, b.handle_); }

Node View::node() const {
    if (handle_.document == nullptr) return nullptr;
    return toNode(element(handle_));
}

// ---- Range ----

namespace {

// simdjson's own walks over an array and over an object.
template <typename Item>
struct Walk;
template <>
struct Walk<View> {
    using Iterator = dom::array::iterator;
    static dom::array container(Handle h) noexcept { return element(h).get_array().value_unsafe(); }
};
template <>
struct Walk<Member> {
    using Iterator = dom::object::iterator;
    static dom::object container(Handle h) noexcept { return element(h).get_object().value_unsafe(); }
};

}  // namespace

template <typename Item>
detail::Range<Item>::Range(Handle container) noexcept
    : container_(container),
      begin_(handle(Walk<Item>::container(container).begin())),
      end_(handle(Walk<Item>::container(container).end())) {}

template <typename Item>
Item detail::Range<Item>::iterator::operator*() const noexcept {
    // The stored bits are turned back into simdjson's iterator for each access; the place read is
    // in the document, not in the Range.
    const auto it = std::bit_cast<typename Walk<Item>::Iterator>(at_);
    if constexpr (std::is_same_v<Item, View>) {
        return View(handle(*it));
    } else {
        return Member{it.key(), View(handle(it.value()))};
    }
}

template <typename Item>
typename detail::Range<Item>::iterator& detail::Range<Item>::iterator::operator++() noexcept {
    auto it = std::bit_cast<typename Walk<Item>::Iterator>(at_);
    at_ = handle(++it);
    return *this;
}

template <typename Item>
std::size_t detail::Range<Item>::size() const noexcept {
    return container_.document == nullptr ? 0 : Walk<Item>::container(container_).size();
}

// The header declares these two instantiations `extern`, so the template bodies can stay here,
// next to simdjson.
template class detail::Range<View>;
template class detail::Range<Member>;

// ---- Value ----

Value::Value(const Node& tree) {
    // The tree goes through text and back. `replace` keeps invalid UTF-8 from throwing, and
    // `anyRoot` admits a lone 5; if the read fails, the Value stays null.
    if (auto r = read(tree.dump(-1, ' ', false, Node::error_handler_t::replace), false, true)) *this = r.value();
}

std::optional<std::vector<Value>> Value::optionalArray() const {
    if (!isArray()) return std::nullopt;
    const auto list = elements();
    std::vector<Value> out;
    out.reserve(list.size());
    // Each element takes its own share of the document, so it may outlive both this Value and the
    // vector.
    for (View e : list) out.push_back(Value(e, owner_));
    return out;
}

std::vector<std::pair<std::string, Value>> Value::members() const {
    std::vector<std::pair<std::string, Value>> out;
    const auto list = View::members();
    out.reserve(list.size());
    for (const Member m : list) out.emplace_back(std::string(m.name), Value(m.value, owner_));
    return out;
}

ParseResult Value::read(std::string_view text, bool padded, bool anyRoot) {
    // Dropping the mark moves only the start of the text, so the padding after its end still
    // holds.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    thread_local dom::parser kept;
    std::optional<dom::parser> once;
    // A larger text gets a parser that is freed on return. The result does not need it, as the
    // parsed data lives in `doc`.
    dom::parser& parser = text.size() <= kKeptParserLimit ? kept : once.emplace();
    // A document nobody holds any more is read into again, its buffers
    // kept: replies of usual sizes then cost no allocation of their own.
    thread_local std::shared_ptr<Document> spare;
    std::shared_ptr<Document> doc;
    // A count of one means that only `spare` holds the document; a live Value would raise it, and
    // its data must not be overwritten.
    if (spare && spare.use_count() == 1) {
        doc = spare;
    } else {
        doc = std::make_shared<Document>();
    }
    // A small text's document becomes the next spare. If a large text has just been read into the
    // spare, the spare is let go, so its grown buffers are freed with the last Value instead of
    // staying with the thread.
    if (text.size() <= kKeptDocumentLimit) {
        spare = doc;
    } else if (doc == spare) {
        spare.reset();
    }
    // The last argument asks simdjson to copy the text into a padded buffer, needed unless the
    // caller vouches for the padding.
    auto root = parser.parse_into_document(doc->dom, text.data(), text.size(), !padded);
    if (root.error()) return ParseResult::failure(std::string("JSON parse error: ") + simdjson::error_message(root.error()));
    const Kind kind = root.value_unsafe().type();
    if (!anyRoot && kind != Kind::OBJECT && kind != Kind::ARRAY) {
        return ParseResult::failure(std::string("JSON parse error: the top-level value is ") + kindName(kind) +
                                    ", not an object or an array");
    }
    // The handle points into the heap-held Document, so moving the shared pointer leaves it valid.
    return ParseResult::success(Value(View(handle(root.value_unsafe())), std::move(doc)));
}

ParseResult parse(std::string_view utf8) { return Value::read(utf8, false, false); }

ParseResult parsePadded(std::string_view utf8) { return Value::read(utf8, true, false); }

}  // namespace platform::json
