// The public header against the one list of exported symbols: the functions that zel.h declares with
// ZEL_EXPORT are exactly the listed ones, a listed C++ symbol counting under the function name it demangles to.

#include "tests/product/exported_symbols.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ::testing::IsEmpty;

// The header's code: comments (which may name functions) and preprocessor lines (the macro's own
// definition) left out.
std::string HeaderCodeWithoutComments(const std::string& text) {
    std::string code;
    for (size_t i = 0; i < text.size();) {
        if (text.compare(i, 2, "/*") == 0) {
            const size_t end = text.find("*/", i + 2);
            i = end == std::string::npos ? text.size() : end + 2;
            code += ' ';
        } else if (text.compare(i, 2, "//") == 0) {
            i = std::min(text.find('\n', i), text.size());
        } else {
            code += text[i++];
        }
    }
    std::istringstream lines(code);
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
        const size_t first = line.find_first_not_of(" \t");
        if (first != std::string::npos && line[first] == '#') continue;
        kept += line + "\n";
    }
    return kept;
}

// The name of every function declared with ZEL_EXPORT, sorted; a name declared twice appears twice.
std::vector<std::string> DeclaredExportNames(const std::string& code) {
    static const std::regex declaration(R"(\bZEL_EXPORT\s[^;]*?\b(\w+)\s*\()");
    std::vector<std::string> names;
    for (auto match = std::sregex_iterator(code.begin(), code.end(), declaration); match != std::sregex_iterator();
         ++match) {
        names.push_back((*match)[1].str());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The function name of a listed symbol: the symbol itself, or for a mangled one its demangled name up to
// the parameters; empty when a mangled symbol does not demangle.
std::string ListedFunctionName(const std::string& symbol) {
    if (symbol.rfind("_Z", 0) != 0) return symbol;
    int status = 0;
    char* demangled = abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled != nullptr ? demangled : "";
    std::free(demangled);
    return name.substr(0, name.find('('));
}

TEST(ExportList, PublicHeaderDeclaresExactlyTheListedFunctions) {
    std::ifstream header(ZEL_PUBLIC_HEADER);
    ASSERT_TRUE(header.is_open()) << ZEL_PUBLIC_HEADER;
    std::stringstream text;
    text << header.rdbuf();

    std::vector<std::string> listed;
    for (const char* symbol : zeltest::kExportedSymbols) listed.push_back(ListedFunctionName(symbol));
    std::sort(listed.begin(), listed.end());

    const std::vector<std::string> declared = DeclaredExportNames(HeaderCodeWithoutComments(text.str()));

    std::vector<std::string> unlisted;
    std::vector<std::string> undeclared;
    std::set_difference(declared.begin(), declared.end(), listed.begin(), listed.end(), std::back_inserter(unlisted));
    std::set_difference(listed.begin(), listed.end(), declared.begin(), declared.end(), std::back_inserter(undeclared));
    EXPECT_THAT(unlisted, IsEmpty()) << "declared with ZEL_EXPORT (or declared twice) but not in cmake/zel_exports.txt";
    EXPECT_THAT(undeclared, IsEmpty()) << "in cmake/zel_exports.txt but not declared with ZEL_EXPORT";
}

}  // namespace
