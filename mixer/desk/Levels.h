#pragma once
// Fader laws: each console's number scale for a level, to and from dB.
// -1000 dB stands for "off" on the way back. Pure functions.
namespace orvane::desk {

int quFader(float db); // Allen & Heath Qu, 0 to 127
float quDb(int level);
int sqFader(float db); // Allen & Heath SQ and CQ, 14 bits
float sqDb(int level);
int dliveFader(float db); // Allen & Heath dLive and Avantis, 0 to 127
float dliveDb(int level);
int yamahaLevel(float db); // hundredths of a dB; -32768 is minus infinity
float yamahaDb(int level);

// The number a Yamaha console takes for a fader (its level), on (1 or 0) or
// pan (-63 to 63) value, and back; the parameter codes are the drivers'.
int yamahaNumber(int param, float value);
float yamahaValue(int param, int number);

// The nearest integer, halves away from zero, held within the int range;
// NaN gives 0.
int roundInt(float value);
// The integer part (towards zero), held within the int range; NaN gives 0.
int intPart(float value);

} // namespace orvane::desk
