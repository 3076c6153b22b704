/*
 * Walks a source's tokens for the names at namespace scope that belong to the file alone, and for
 * the usings found there. One cursor, i_, moves forward: Scope reads a namespace's body, calls
 * itself for a nested one, and hands what it does not recognise to Declaration. Declaration reads
 * to the declaration's end first and chooses the name afterwards, from positions it noted. Each
 * public function runs a Parser of its own and takes one of its two lists; FileLocalNames then
 * adds macros and drops repeats.
 */
#include "FileLocalNames.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace {

// The underscore is required so that a plain name in capitals is still read as a declaration:
// Q_OBJECT passes, RECT does not.
bool IsMacroLike(const std::string& s)
{
    return s.size() > 2 &&
           std::all_of(s.begin(), s.end(),
                       [](char c) {
                           return std::isupper(static_cast<unsigned char>(c)) ||
                                  std::isdigit(static_cast<unsigned char>(c)) || c == '_';
                       }) &&
           s.find('_') != std::string::npos;
}

bool IsClassKey(const std::string& s) { return s == "class" || s == "struct" || s == "union" || s == "enum"; }

class Parser {
public:
    explicit Parser(const std::vector<SourceToken>& tokens) : t_(tokens) {}

    void Run() { Scope("", false); }

    std::vector<FileLocalName> names;
    std::vector<FileScopeUsing> usings;

private:
    // Past the end this gives an empty string, so a look ahead such as Text(i_ + 2) needs no
    // bounds check.
    const std::string& Text(std::size_t k) const
    {
        static const std::string kNone;
        return k < t_.size() ? t_[k].text : kNone;
    }

    // Past the group that opens at i_ ("(", "[", "{" or "<"), nested groups included.
    void SkipGroup()
    {
        // Depth counts the opening token's own kind alone. The tokens hold ">>" as two ">", so
        // vector<vector<int>> closes both levels. A group that never closes leaves i_ at the end
        // of the tokens.
        const std::string open = Text(i_);
        const std::string close = open == "(" ? ")" : open == "[" ? "]" : open == "{" ? "}" : ">";
        int depth = 0;
        for (; i_ < t_.size(); ++i_) {
            const std::string& s = Text(i_);
            if (open == "<" && (s == "(" || s == "[" || s == "{")) {
                SkipGroup();
                // Undoes the loop's ++i_, since the inner call already stops after its group.
                // Taking inner groups whole keeps a ">" inside them, as in <(a > b)>, from closing
                // the list.
                --i_;
                continue;
            }
            if (s == open) ++depth;
            if (s == close && --depth == 0) {
                ++i_;
                return;
            }
        }
    }

    void Add(const std::string& ns, std::size_t at)
    {
        if (at < t_.size() && IsIdentifierToken(t_[at])) names.push_back({ns + t_[at].text, t_[at].line});
    }

    void SkipPast(const char* end)
    {
        while (i_ < t_.size() && Text(i_) != end) {
            if (Text(i_) == "(" || Text(i_) == "{" || Text(i_) == "[") {
                SkipGroup();
            } else {
                ++i_;
            }
        }
        ++i_;
    }

    // A namespace's body, up to and past its closing brace.
    void Scope(const std::string& ns, bool anonymous)
    {
        while (i_ < t_.size()) {
            const std::string& s = Text(i_);
            if (s == "}") {
                ++i_;
                return;
            }
            if (s == ";") {
                ++i_;
            } else if (s == "namespace" || (s == "inline" && Text(i_ + 1) == "namespace")) {
                i_ += s == "inline" ? 2 : 1;
                std::string name;
                while (i_ < t_.size() && (IsIdentifierToken(t_[i_]) || Text(i_) == "::")) name += Text(i_++);
                if (Text(i_) == "{") {
                    ++i_;
                    // Being anonymous is passed down: a named namespace inside an anonymous one
                    // still holds local names. An unnamed namespace adds nothing to the prefix,
                    // while namespace a::b adds "a::b::".
                    Scope(name.empty() ? ns : ns + name + "::", anonymous || name.empty());
                } else {
                    SkipPast(";"); // an alias
                }
            } else if (s == "extern" && Text(i_ + 1) == "\"" && Text(i_ + 2) == "{") {
                // A literal is one token, so extern "C" { is three.
                i_ += 3;
                Scope(ns, anonymous);
            } else if (s == "template" && Text(i_ + 1) == "<") {
                ++i_;
                SkipGroup();
            } else if (s == "using" && Text(i_ + 1) == "namespace") {
                const int line = t_[i_].line;
                i_ += 2;
                const std::string from = QualifiedName();
                usings.push_back({ns + "namespace " + from, from, true, line});
                SkipPast(";");
            } else if (s == "using" && Text(i_ + 2) != "=") {
                // A using-declaration: the name after the last "::"; a
                // using-enum-declaration takes in the enumerators, as a directive.
                const int line = t_[i_].line;
                ++i_;
                if (Text(i_) == "enum") {
                    ++i_;
                    const std::string from = QualifiedName();
                    usings.push_back({ns + "enum " + from, from, true, line});
                    SkipPast(";");
                    continue;
                }
                if (Text(i_) == "typename") ++i_;
                const std::string from = QualifiedName();
                const std::size_t last = from.rfind("::");
                if (last != std::string::npos) usings.push_back({ns + from.substr(last + 2), from, false, line});
                SkipPast(";");
            } else if (s == "static_assert") {
                SkipPast(";");
            } else if (IsMacroLike(s) && Text(i_ + 1) == "(") {
                // A macro's use at namespace scope (Q_DECLARE_METATYPE(T)).
                ++i_;
                // Such a use may have no ";" after it, and Declaration would then run on into what
                // follows. A ";" that is there goes in the next round.
                SkipGroup();
            } else {
                Declaration(ns, anonymous);
            }
        }
    }

    // One declaration or definition at namespace scope.
    void Declaration(const std::string& ns, bool anonymous)
    {
        // The loop notes where the first "(", "=" and "{" stand, and the name is worked out from
        // them once the end is known. Each position has a flag beside it, since 0 is a valid
        // index.
        const std::size_t from = i_;
        bool isStatic = false, isConst = false, isExtern = false, isTypedef = false, isUsing = false;
        std::size_t classKey = 0, paren = 0, equals = 0, brace = 0, last = 0;
        bool hasClassKey = false, hasParen = false, hasEquals = false, hasBrace = false, classBody = false;
        bool function = false, scopedEnum = false;
        while (i_ < t_.size()) {
            const std::string& s = Text(i_);
            if (s == ";") {
                ++i_;
                break;
            }
            // The brace is not consumed, so that Scope sees it and returns.
            if (s == "}") break; // the scope's end: a declaration the parser lost
            if (s == "static") isStatic = true;
            // After the first "(" a const belongs to a member function, as in int A::F() const,
            // and says nothing of a variable.
            if (s == "const" || s == "constexpr" || s == "constinit") isConst = isConst || !hasParen;
            if (s == "extern") isExtern = true;
            if (s == "typedef") isTypedef = true;
            if (s == "using" && i_ == from) isUsing = true;
            if (IsClassKey(s) && !hasClassKey && !hasParen && !hasEquals) {
                hasClassKey = true;
                classKey = i_ + 1;
                if (s == "enum" && (Text(i_ + 1) == "class" || Text(i_ + 1) == "struct")) {
                    scopedEnum = true;
                    ++classKey;
                    ++i_;
                }
                while (Text(classKey) == "[" || Text(classKey) == "alignas") {
                    // SkipGroup works on i_, so i_ is lent to the attribute and then put back;
                    // classKey alone moves on, to the class's name.
                    std::size_t keep = i_;
                    i_ = classKey + (Text(classKey) == "alignas" ? 1 : 0);
                    SkipGroup();
                    classKey = i_;
                    i_ = keep;
                }
            }
            if (s == "=" && !hasEquals) {
                hasEquals = true;
                equals = i_;
            }
            if ((s == "__attribute__" || s == "alignas" || s == "decltype") && Text(i_ + 1) == "(") {
                // These parentheses are not a parameter list: in decltype(a) b = 1 the name must
                // still be found before the "=".
                ++i_;
                SkipGroup();
                continue;
            }
            if (s == "(") {
                if (!hasParen && !hasEquals) {
                    hasParen = true;
                    paren = i_;
                }
                // Default arguments go with the group, so the "=" in F(int a = 1) does not set
                // hasEquals.
                SkipGroup();
                continue;
            }
            if (s == "[" || (s == "<" && !hasEquals && i_ > from && IsIdentifierToken(t_[i_ - 1]))) {
                SkipGroup(); // array bounds, template arguments
                continue;
            }
            if (s == "{") {
                if (hasClassKey && !hasParen && !hasEquals && !classBody) {
                    classBody = true;
                    const std::size_t open = i_;
                    SkipGroup();
                    // An unscoped enum's enumerators are names of the enclosing scope, so they can
                    // collide too. i_ is now one past the closing brace, which is what Enumerators
                    // expects as close.
                    if (Text(classKey - 1) == "enum" && !scopedEnum && (anonymous || isStatic)) {
                        Enumerators(ns, open, i_);
                    }
                    continue;
                }
                if (hasParen && !hasEquals) {
                    function = true;
                    SkipGroup();
                    break;
                }
                if (!hasBrace) {
                    hasBrace = true;
                    brace = i_;
                }
                SkipGroup();
                continue;
            }
            last = i_;
            ++i_;
        }

        // Members defined out of their class, and specialisations, name nothing new.
        const auto qualified = [&](std::size_t at) { return at > from && Text(at - 1) == "::"; };
        std::size_t name = t_.size();
        bool isClass = false;
        // In struct Foo x; neither a body nor a ";" follows Foo, so the branches below look for x.
        if (hasClassKey && (classBody || Text(classKey + 1) == ";")) {
            // A class, or its forward declaration; not a specialisation (Name<...>).
            isClass = Text(classKey + 1) != "<" && Text(classKey + 1) != "::";
            if (isClass) name = classKey;
            else return;
        } else if (isUsing) {
            if (Text(from + 2) == "=") name = from + 1;
        } else if (isTypedef) {
            name = last;
        } else if (hasParen && (!hasEquals || paren < equals)) {
            if (paren > from && !qualified(paren - 1)) name = paren - 1;
        } else {
            std::size_t at = hasEquals ? equals : hasBrace ? brace : last + 1;
            // Steps back over array bounds: in static int a[2][3] = ... the "=" is token 9, at
            // goes to 6, then to 3, and the name is token 2.
            while (at > from && Text(at - 1) == "]") {
                --at;
                while (at > from && Text(at) != "[") --at;
            }
            if (at > from && !qualified(at - 1)) name = at - 1;
        }
        // An unnamed enum leaves "{" as its name, and operator== leaves "operator"; neither is
        // reported.
        if (name >= t_.size() || !IsIdentifierToken(t_[name]) || Text(name) == "operator") return;
        // Outside an anonymous namespace, extern names something shared with other files.
        if (isExtern && !anonymous) return;
        // A "(" without "=" is read as a parameter list, so const T& F(); is not a constant.
        const bool variable = !isClass && !isUsing && !isTypedef && !function && !(hasParen && !hasEquals);
        // A const variable at namespace scope has internal linkage in C++. A class counts by its
        // body, so a forward declaration outside an anonymous namespace is not enough.
        const bool local = anonymous || isStatic || (isClass && classBody) || (variable && isConst);
        if (local) Add(ns, name);
    }

    void Enumerators(const std::string& ns, std::size_t open, std::size_t close)
    {
        bool expectName = true;
        int depth = 0;
        // In { A = F(1, 2), B } the comma at depth 1 is passed over, so the names are A and B. The
        // bound leaves out the closing brace.
        for (std::size_t k = open + 1; k + 1 < close; ++k) {
            const std::string& s = Text(k);
            if (s == "(" || s == "{" || s == "[") ++depth;
            if (s == ")" || s == "}" || s == "]") --depth;
            if (depth == 0 && s == ",") {
                expectName = true;
            } else if (expectName && depth == 0) {
                Add(ns, k);
                expectName = false;
            }
        }
    }

    // "A::B" from i_ on, without a leading "::".
    std::string QualifiedName()
    {
        if (Text(i_) == "::") ++i_;
        std::string name;
        while (i_ < t_.size() && IsIdentifierToken(t_[i_])) {
            name += Text(i_++);
            if (Text(i_) != "::") break;
            name += Text(i_++);
        }
        return name;
    }

    const std::vector<SourceToken>& t_;
    // The methods that move it leave it on the first token they have not consumed.
    std::size_t i_ = 0;
};

} // namespace

std::vector<FileLocalName> FileLocalNames(const SourceText& source)
{
    Parser parser(source.tokens);
    parser.Run();
    std::vector<FileLocalName> names = std::move(parser.names);
    // A macro the file leaves defined reaches every file after it in a batch.
    std::set<std::string> undefined;
    // Gathered first, as the #undef comes after the #define it ends.
    for (const SourceDirective& d : source.directives) {
        if (d.name == "undef") undefined.insert(d.subject);
    }
    for (const SourceDirective& d : source.directives) {
        // The prefix keeps a macro from being merged below with a C++ name spelt the same.
        if (d.name == "define" && !undefined.count(d.subject)) names.push_back({"#define " + d.subject, d.line});
    }
    // Once each: a declaration and its definition, or overloads, are one name.
    std::vector<FileLocalName> once;
    std::set<std::string> seen;
    for (FileLocalName& n : names) {
        // The first one met is kept, with its line. The set copies the name, so n can be moved
        // from afterwards.
        if (seen.insert(n.name).second) once.push_back(std::move(n));
    }
    return once;
}

std::vector<FileScopeUsing> FileScopeUsings(const SourceText& source)
{
    Parser parser(source.tokens);
    parser.Run();
    // A member of a local is not moved on return by itself; without std::move the list would be
    // copied.
    return std::move(parser.usings);
}
