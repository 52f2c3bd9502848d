#pragma once

// The commands of kelvaro-tool that work on MIDI ports: ports, dump, send, request, linktest
// and clock; and the figures the link test and the clock measurement work out, apart from the
// ports so they can be checked on their own.

#include "midi/midi_messages.h"
#include "tool/kelvaro_tool.h"
#include "tool/tool_command_line.h"

#include <map>
#include <span>
#include <vector>

namespace kelvaro {

struct TPortCommand {
  QStringList Flags;
  QStringList ValueOptions; // --midi included
  qsizetype PositionalCount;
  void (*Run)(const TCommandLine&, const TToolEnvironment&, QTextStream& AOut, QTextStream& AErr);
};

const std::map<QString, TPortCommand>& PortCommands();
// The usage lines of the port commands.
QString PortCommandsUsage();

// ---------------------------------------------------------------- link test

// Numbers 0..LinkTestNumbers-1 travel as polyphonic aftertouch: the channel holds the top four
// bits, the two data bytes the rest, so every message of a run is different and harmless to
// anything listening on the loop.
inline constexpr uint32_t LinkTestNumbers = uint32_t(1) << 18;
TMidiMessageRec LinkTestMessage(uint32_t ANumber);
// False for any other message.
bool LinkTestNumber(std::span<const uint8_t> ABytes, uint32_t& ANumber);

struct TLinkArrival {
  uint32_t Number;
  double LatencyMs;
};

struct TLinkFigures {
  uint64_t Sent = 0;
  uint64_t Received = 0;   // distinct numbers of this run that came back
  uint64_t Lost = 0;       // sent, never came back
  uint64_t Reordered = 0;  // came back after a higher number
  uint64_t Duplicates = 0; // came back again
  uint64_t Foreign = 0;    // numbers this run never sent
  // Of the first arrival of each number; 0 when nothing came back. Nearest rank.
  double LatencyP50 = 0;
  double LatencyP99 = 0;
  double LatencyMax = 0;
};

TLinkFigures LinkFigures(uint64_t ASent, const std::vector<TLinkArrival>& AArrivals);

// ---------------------------------------------------------------- clock

struct TClockEvent {
  uint8_t Status; // F8h, FAh, FBh or FCh
  double TimeMs;
};

struct TClockFigures {
  uint64_t Clocks = 0;
  double Bpm = 0;            // 0 with fewer than two clocks
  double JitterMs = 0;       // standard deviation of the clock interval
  double MaxDeviationMs = 0; // the interval furthest from the mean
  std::vector<TClockEvent> Transport; // start, continue and stop, in order
};

// Tempo from the mean interval between the first and the last clock: 24 clocks a beat.
TClockFigures ClockFigures(const std::vector<TClockEvent>& AEvents);

} // namespace kelvaro
