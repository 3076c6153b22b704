/*
 * Splits C++ text into tokens and preprocessor directives in one forward pass, and finds and loads
 * the files to read. Reader's Read looks at the character at i_ and tries comment, directive,
 * literal, identifier and number in that order, falling back to punctuation. The helpers share i_
 * and line_, and those that return false leave both as they were, so the next can try. A #define's
 * body goes through a second Reader.
 */
#include "SourceTokens.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace {

bool IsIdentifierStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Good for one Read, which moves the result out. It holds a view, so the text must outlive it.
class Reader {
public:
    // A macro's body is read with `directives` false: a "#" there is an operator.
    explicit Reader(std::string_view source, int firstLine = 1, bool directives = true)
        : s_(source), line_(firstLine), directives_(directives)
    {}

    SourceText Read()
    {
        // Stays true through blanks and comments, so a "#" after a comment on its line still
        // starts a directive.
        bool lineStart = true;
        while (i_ < s_.size()) {
            const char c = s_[i_];
            if (c == '\n') {
                ++line_;
                ++i_;
                lineStart = true;
                continue;
            }
            if (std::isspace(static_cast<unsigned char>(c))) {
                ++i_;
                continue;
            }
            if (SkipComment()) continue;
            if (c == '#' && lineStart && directives_) {
                Directive();
                continue;
            }
            lineStart = false;
            // Tried before identifiers, or the prefix of u8"x" or R"(x)" would come out as a name
            // of its own.
            if (Literal()) continue;
            if (IsIdentifierStart(c)) {
                const std::size_t from = i_;
                while (i_ < s_.size() && IsIdentifierChar(s_[i_])) ++i_;
                Emit(std::string(s_.substr(from, i_ - from)));
                continue;
            }
            if (std::isdigit(static_cast<unsigned char>(c)) ||
                (c == '.' && i_ + 1 < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_ + 1])))) {
                Number();
                continue;
            }
            // Just these two pairs are joined. ">>" stays two tokens, so nested template lists can
            // be closed one by one, and the ">" of "->" cannot close any.
            if ((c == ':' && Next(1) == ':') || (c == '-' && Next(1) == '>')) {
                Emit(std::string(s_.substr(i_, 2)));
                i_ += 2;
                continue;
            }
            Emit(std::string(1, c));
            ++i_;
        }
        return std::move(out_);
    }

private:
    char Next(std::size_t k) const { return i_ + k < s_.size() ? s_[i_ + k] : '\0'; }
    void Emit(std::string text) { out_.tokens.push_back({std::move(text), line_}); }

    bool SkipComment()
    {
        if (s_[i_] != '/') return false;
        if (Next(1) == '/') {
            // A line comment ends at the line's end, unless a backslash continues it.
            while (i_ < s_.size() && s_[i_] != '\n') {
                if (s_[i_] == '\\' && Next(1) == '\n') {
                    ++line_;
                    ++i_;
                }
                ++i_;
            }
            return true;
        }
        if (Next(1) == '*') {
            i_ += 2;
            while (i_ < s_.size() && !(s_[i_] == '*' && Next(1) == '/')) {
                if (s_[i_] == '\n') ++line_;
                ++i_;
            }
            i_ = std::min(i_ + 2, s_.size());
            return true;
        }
        return false;
    }

    // A string or character literal, with any encoding prefix; raw strings too.
    bool Literal()
    {
        std::size_t j = i_;
        while (j < s_.size() && j - i_ < 3 && (s_[j] == 'u' || s_[j] == 'U' || s_[j] == 'L' || s_[j] == '8')) ++j;
        // A leading 8 is no prefix: without this, 8'000 would be taken for a character literal
        // instead of a number.
        if (j > i_ && !(s_[i_] == 'u' || s_[i_] == 'U' || s_[i_] == 'L')) return false;
        const bool raw = j < s_.size() && s_[j] == 'R' && j + 1 < s_.size() && s_[j + 1] == '"';
        if (raw) {
            const std::size_t open = s_.find('(', j + 2);
            if (open == std::string_view::npos) return false;
            // For R"ab(x)ab" the delimiter is "ab" and the literal ends at )ab", so quotes and
            // plain parentheses inside do not end it.
            const std::string close = ")" + std::string(s_.substr(j + 2, open - j - 2)) + "\"";
            const std::size_t end = s_.find(close, open);
            const std::size_t stop = end == std::string_view::npos ? s_.size() : end + close.size();
            // Emitted before line_ moves on, so the token carries the line the literal starts on.
            // Read does not see the newlines inside, hence the count.
            Emit("\"");
            line_ += int(std::count(s_.begin() + std::ptrdiff_t(i_), s_.begin() + std::ptrdiff_t(stop), '\n'));
            i_ = stop;
            return true;
        }
        if (j >= s_.size() || (s_[j] != '"' && s_[j] != '\'')) return false;
        const char quote = s_[j];
        Emit(std::string(1, quote));
        i_ = j + 1;
        while (i_ < s_.size() && s_[i_] != quote && s_[i_] != '\n') i_ += s_[i_] == '\\' ? 2 : 1;
        // A backslash as the last character, or a missing quote, can carry i_ to the end or past
        // it; min brings it back.
        i_ = std::min(i_ + 1, s_.size());
        return true;
    }

    // A number, with digit separators (1'000) and exponents.
    void Number()
    {
        const std::size_t from = i_;
        while (i_ < s_.size()) {
            const char c = s_[i_];
            // A sign after an exponent letter belongs to the number, so 1e-5 is one token while
            // 1-5 is three. A number starts with a digit or ".", so i_ - 1 is within it.
            if ((c == '+' || c == '-') && std::string_view("eEpP").find(s_[i_ - 1]) != std::string_view::npos) {
                ++i_;
            } else if (IsIdentifierChar(c) || c == '.' || (c == '\'' && IsIdentifierChar(Next(1)))) {
                ++i_;
            } else {
                break;
            }
        }
        Emit(std::string(s_.substr(from, i_ - from)));
    }

    void Directive()
    {
        // Kept now, because continued lines and block comments move line_ on.
        const int line = line_;
        std::string text;
        const std::size_t from = ++i_;
        while (i_ < s_.size() && s_[i_] != '\n') {
            if (s_[i_] == '\\' && Next(1) == '\n') {
                ++line_;
                i_ += 2;
                text.push_back(' ');
                continue;
            }
            if (SkipComment()) continue;
            text.push_back(s_[i_++]);
        }
        std::istringstream words(text);
        SourceDirective d{{}, {}, line, {}};
        words >> d.name;
        if (d.name == "define") {
            // The body is read from the source and not from text, where continuations have become
            // spaces: with its newlines intact, each token gets its own line number. The 6 is the
            // length of "define".
            const std::size_t name = s_.find("define", from);
            d.tokens = Reader(s_.substr(name + 6, i_ - name - 6), line, false).Read().tokens;
        }
        if (d.name == "define" || d.name == "undef") {
            std::string rest;
            words >> rest;
            // For #define MAX(a, b) the word read is "MAX(a,", and the subject is cut to "MAX".
            const auto end = std::find_if(rest.begin(), rest.end(), [](char c) { return !IsIdentifierChar(c); });
            d.subject.assign(rest.begin(), end);
        } else {
            std::getline(words >> std::ws, d.subject);
        }
        out_.directives.push_back(std::move(d));
    }

    std::string_view s_;
    std::size_t i_ = 0;
    int line_ = 1;
    bool directives_ = true;
    SourceText out_;
};

} // namespace

SourceText ReadSourceText(std::string_view source) { return Reader(source).Read(); }

// Judges by the first character alone, so keywords such as return count too, and callers must rule
// them out themselves.
bool IsIdentifierToken(const SourceToken& token) { return !token.text.empty() && IsIdentifierStart(token.text[0]); }

std::vector<std::filesystem::path> SourceFilesOf(const std::filesystem::path& folder,
                                                 const std::vector<std::string>& extensions)
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string extension = entry.path().extension().string();
        if (entry.is_regular_file() && std::find(extensions.begin(), extensions.end(), extension) != extensions.end())
            files.push_back(entry.path());
    }
    // A directory iterator promises no order; sorting gives the same list on each run.
    std::sort(files.begin(), files.end());
    return files;
}

std::string ReadWholeFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    // A file that cannot be opened gives an empty string, not an exception.
    text << in.rdbuf();
    return text.str();
}
