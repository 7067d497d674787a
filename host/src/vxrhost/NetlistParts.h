// The parts of the netlist reader shared between its files: logical lines
// and their tokens, numbers in messages, and the state the element and
// directive parsers read into.
#pragma once

#include "vxrhost/Netlist.h"
#include "vxrhost/ShownText.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vxr::netlist {

std::string lower(std::string s);

struct Line {
    int number;
    std::string text;
    std::vector<std::string> tok; // text split on blanks
};

[[noreturn]] void fail(int line, const std::string& msg);
// Throws the faults, when there are any, as one NetlistError: joined by
// "; ", a line's number said once for its run of faults ("line 2: A; B;
// line 3: C").
void throwFaults(const std::vector<std::string>& faults);
// Throws NetlistError "stopped by SIGNAL while reading the netlist at line
// N" (no line for 0) once a stop was requested.
void stopIfRequestedAt(int line);

constexpr size_t kAllTokens = static_cast<size_t>(-1);
// The tokens of a line whose directive reads its own text: its name and a kind.
constexpr size_t kOwnTextTokens = 2;

// Splits on blanks; "(", ")" and "," separate too when splitParens is set.
// Quoted strings stay one token (with the quotes). "a = b" becomes "a=b".
// Stops after the first `most` tokens.
std::vector<std::string> tokenize(const std::string& s, bool splitParens, size_t most = kAllTokens);

// A node or element name that prints back as it was read: fails, naming
// what it is, on invalid UTF-8, a control character or a quote.
void checkName(const std::string& name, int line, const std::string& what);

// A number of the line; fails naming what it is for.
double number(const std::string& s, int line, const std::string& what);

// A temperature in degrees Celsius, above absolute zero.
double temperature(const std::string& s, int line, const std::string& what);

// The logical lines of a netlist after its title line, up to .end: comments
// and blank lines dropped, "+" continuations joined, LF, CRLF or a lone CR
// ending a line. title gets the first line.
std::vector<Line> readLines(const std::string& text, std::string& title);

// f() with a SimError it throws made a NetlistError of the line.
template <class F>
auto checked(int line, F f) {
    try {
        return f();
    } catch (const NetlistError&) {
        throw;
    } catch (const SimError& e) {
        fail(line, e.what());
    }
}

// What the element and directive parsers read into.
struct Reader {
    Circuit& c;
    std::vector<AnalysisCmd>& analyses;
    std::vector<Netlist::PrintList>& prints;
    std::vector<std::pair<std::string, Waveform*>>& waveforms; // every independent source's, by name
    std::string baseDir;
    std::map<std::string, std::shared_ptr<ModelLibrary>> libs; // lower-case name -> library
    std::map<std::string, int> optionLines; // lower-case option name -> the line that last set it
};

// An element line, by its first letter.
void parseElement(const Line& L, Reader& r);
// Whether a line's first token names an element kind the reader knows.
bool isElementName(const std::string& name);

// When a directive is read: with the settings, before every element (so
// that elements see the libraries and options), or in netlist order with the
// elements. The line reader stops at an END directive.
enum class Pass { SETTINGS, BODY, IGNORED, END };

struct Directive {
    const char* name;
    Pass pass;
    void (*parse)(const Line&, Reader&);
    // Reads its items from the line's text: its line keeps kOwnTextTokens tokens.
    bool ownText = false;
};

// The directive of a lower-case name, nullptr when there is none.
const Directive* findDirective(const std::string& name);

// Refuses the tolerance options when together they leave a step's least
// truncation-error tolerance below the smallest normal number, naming the
// options and the line that set the later of them.
void checkTolerances(const Reader& r);

// Every name .options takes besides the .simparam names, in lower case.
std::vector<std::string> optionNames();

} // namespace vxr::netlist
