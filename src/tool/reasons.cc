#include "tool/reasons.h"

#include "msgbase/api.h"

namespace tool {
namespace {

struct Words {
  uint16_t error;
  std::string_view reason;
  bool not_written_names_it;  // a reset meets it at the base itself
};

constexpr Words kWords[] = {
    {msgbase::E_SHARE, "the base is in use by another program", true},
    {msgbase::E_BADBASE, "the base header could not be read", true},
    {msgbase::E_WRITE, "the base header could not be written", true},
    {msgbase::E_NOMEM, "not enough system resources", false},
    {msgbase::E_NOTFOUND, "the data or index file cannot be opened for writing",
     false},
};

const Words* WordsFor(uint16_t error) {
  for (const Words& w : kWords)
    if (w.error == error) return &w;
  return nullptr;
}

}  // namespace

std::string LayerReason(uint16_t error) {
  const Words* w = WordsFor(error);
  return w != nullptr ? std::string(w->reason)
                      : "error " + std::to_string(error);
}

std::string NotWrittenLine(uint16_t error) {
  const Words* w = WordsFor(error);
  std::string line = "      Not written: ";
  if (w != nullptr && w->not_written_names_it)
    line.append(w->reason);
  else
    line.append("error ").append(std::to_string(error));
  line.push_back('\n');
  return line;
}

std::string CannotBeReadLine(uint16_t error) {
  std::string line = "      Cannot be read: ";
  line.append(LayerReason(error == msgbase::E_SHARE ? msgbase::E_SHARE
                                                    : msgbase::E_BADBASE));
  line.push_back('\n');
  return line;
}

AreaState ProbeState(uint16_t error) {
  return error == msgbase::E_SHARE ? AreaState::kCannotBeRead
                                   : AreaState::kCannotBeOpened;
}

}  // namespace tool
