#pragma once
// JSON text from the front's dynamic values, written straight into one
// string. The one-line form is the one the API has always used: a blank
// after every ":" and ",", and every character outside printable ASCII as
// \uXXXX; unlike the JSON library's own writer, every control character
// comes out as valid JSON (the library writes a bell as "\a"), and a
// number that is not finite or a value without JSON form as null. It is
// also several times faster, which the state record of a big show needs.
#include <juce_core/juce_core.h>

#include <string>

namespace orvane {

// One line, as API replies and stored one-line texts are written.
std::string jsonLine(const juce::var& value);

// The settings files' form: one member or element per line, indented by
// two blanks, arrays that hold no container on one line; every line ends
// in CR LF.
std::string jsonLines(const juce::var& value);

} // namespace orvane
