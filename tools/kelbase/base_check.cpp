/*
 * Takes a message base into memory under its lock, then works on that copy alone, either finding
 * contradictions between its files or listing its messages. ReadBase fills a BaseImage; CheckBase
 * and ListMessages take the image as const and need neither lock nor open file. CheckBase hands
 * one output vector through four checks, which append lines and do not stop one another, so one
 * damaged spot can yield several lines. Position p in the index and position p in the headers
 * belong to the same message, and an index number of zero or below marks an entry that is not
 * live.
 */
#include "tools/kelbase/base_check.h"

#include <algorithm>
#include <map>

#include "pc/cp437.h"

namespace kelbase {

using kelmar::kBoardCount;
using kelmar::kMsgHdrSize;
using kelmar::kMsgIdxSize;
using kelmar::kMsgInfoSize;
using kelmar::kMsgToIdxSize;
using kelmar::kTextBlockSize;
using kelmar::MsgHdrRecord;
using kelmar::MsgIdxRecord;

namespace {

bool Live(const MsgIdxRecord& entry) { return entry.number > 0; }

std::string N(std::uint64_t value) { return std::to_string(value); }

void CheckSizes(const BaseImage& image, std::vector<std::string>& out) {
  const kelmar::BaseFileSizes& s = image.sizes;
  if (s.info < kMsgInfoSize) out.push_back("MSGINFO.BBS holds " + N(s.info) + " bytes, not " + N(kMsgInfoSize));
  struct File {
    const char* name;
    std::uint64_t size;
    std::size_t record;
  };
  // A remainder is reported here, while the counts further down round down: ten records and a few
  // stray bytes still count as ten.
  for (const File& f : {File{"MSGIDX.BBS", s.idx, kMsgIdxSize}, File{"MSGHDR.BBS", s.hdr, kMsgHdrSize},
                        File{"MSGTOIDX.BBS", s.toIdx, kMsgToIdxSize}, File{"MSGTXT.BBS", s.txt, kTextBlockSize}})
    if (f.size % f.record != 0)
      out.push_back(std::string(f.name) + " is not a whole number of " + N(f.record) + (f.record == kTextBlockSize ? "-byte blocks (" : "-byte records (") +
                    N(f.size) + " bytes)");
  const std::uint64_t idx = s.idx / kMsgIdxSize, hdr = s.hdr / kMsgHdrSize, to = s.toIdx / kMsgToIdxSize;
  if (idx != hdr || idx != to)
    out.push_back("record counts differ: MSGIDX.BBS " + N(idx) + ", MSGHDR.BBS " + N(hdr) + ", MSGTOIDX.BBS " +
                  N(to));
}

// Live numbers ascending and once each; each entry against its header.
void CheckIndex(const BaseImage& image, std::vector<std::string>& out) {
  // Maps each live number to the entry where it first appeared. emplace leaves an existing pair
  // alone, so a third copy is also reported against the first.
  std::map<int, std::size_t> seen;
  int previous = 0;
  std::size_t previousAt = 0;
  for (std::size_t p = 0; p < image.index.size(); ++p) {
    const MsgIdxRecord& e = image.index[p];
    if (!Live(e)) continue;
    const std::string entry = "index entry " + N(p) + " (#" + std::to_string(e.number) + ")";
    if (auto [at, fresh] = seen.emplace(e.number, p); !fresh)
      out.push_back(entry + ": number also at entry " + N(at->second));
    else if (e.number < previous)
      out.push_back(entry + ": not above #" + std::to_string(previous) + " of entry " + N(previousAt));
    // Only a higher number moves the mark, so with 5, 9, 6, 7 both 6 and 7 are reported against 9.
    if (e.number > previous) {
      previous = e.number;
      previousAt = p;
    }
    if (e.board < 1 || e.board > kBoardCount) out.push_back(entry + ": board " + N(e.board) + " outside 1..200");
    // Without a header at this position there is nothing to compare; differing record counts are
    // for CheckSizes to report.
    if (p >= image.headers.size()) continue;
    const MsgHdrRecord& h = image.headers[p];
    if (h.number != static_cast<std::uint16_t>(e.number))
      out.push_back(entry + ": its header holds number " + N(h.number));
    if (h.board != e.board) out.push_back(entry + ": board " + N(e.board) + ", its header board " + N(h.board));
  }
}

// Blocks of live messages inside MSGTXT.BBS and named by one message only.
void CheckBlocks(const BaseImage& image, std::vector<std::string>& out) {
  // Rounded up, so that a partial block at the end counts as present: one byte beyond three blocks
  // gives four.
  const std::uint64_t blocks = (image.sizes.txt + kTextBlockSize - 1) / kTextBlockSize;
  struct Run {
    std::uint64_t first, end;
    int number;
  };
  std::vector<Run> runs;
  const std::size_t count = std::min(image.index.size(), image.headers.size());
  for (std::size_t p = 0; p < count; ++p) {
    const MsgHdrRecord& h = image.headers[p];
    if (!Live(image.index[p]) || h.blockCount == 0) continue;
    // The run is half open: first block 10 with a count of 3 gives 10 and 13, printed as 10..12.
    // Widening before the addition keeps the sum from wrapping in a narrower type.
    const Run run{h.firstBlock, std::uint64_t{h.firstBlock} + h.blockCount, image.index[p].number};
    if (run.end > blocks)
      out.push_back("message #" + std::to_string(run.number) + ": blocks " + N(run.first) + ".." +
                    N(run.end - 1) + " outside MSGTXT.BBS (" + N(blocks) + " blocks)");
    // A run that leaves the file is kept as well, so its overlaps with other messages are still
    // found.
    runs.push_back(run);
  }
  std::stable_sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.first < b.first; });
  // Each run against the one that reaches furthest among those before it.
  std::size_t reach = 0;
  // With the runs sorted by first block, one overlaps an earlier run exactly when it starts before
  // the furthest end so far. Given 0 to 10, 2 to 4 and 6 to 8, the third is clear of its neighbour
  // but is caught against the first.
  for (std::size_t i = 1; i < runs.size(); ++i) {
    if (runs[i].first < runs[reach].end)
      out.push_back("messages #" + std::to_string(runs[reach].number) + " and #" + std::to_string(runs[i].number) +
                    " both name block " + N(runs[i].first));
    if (runs[i].end > runs[reach].end) reach = i;
  }
}

// MSGINFO.BBS's counters against the live entries of the index.
void CheckCounters(const BaseImage& image, std::vector<std::string>& out) {
  const kelmar::MsgInfoRecord& info = image.info;
  int live = 0, lowest = 0, highest = 0;
  // Indexed by the board number itself, hence the extra slot for the unused 0. The range test in
  // the loop keeps a damaged board number from writing outside the array.
  std::array<int, kBoardCount + 1> perBoard{};
  for (const MsgIdxRecord& e : image.index) {
    if (!Live(e)) continue;
    ++live;
    // Zero can stand for "none yet" because live numbers start at 1.
    if (lowest == 0 || e.number < lowest) lowest = e.number;
    highest = std::max<int>(highest, e.number);
    if (e.board >= 1 && e.board <= kBoardCount) ++perBoard[e.board];
  }
  // A HighNumber above the highest live number is accepted; only a negative one or one that is too
  // low is reported.
  if (info.highNumber < 0)
    out.push_back("HighNumber " + std::to_string(info.highNumber) + " is negative");
  else if (info.highNumber < highest)
    out.push_back("HighNumber " + std::to_string(info.highNumber) + " is behind the index's highest number " +
                  std::to_string(highest));
  // With no live entry there is no lowest number, so LowNumber is not judged.
  if (live > 0 && info.lowNumber != lowest)
    out.push_back("LowNumber " + std::to_string(info.lowNumber) + ", the index's lowest live number " +
                  std::to_string(lowest));
  if (info.activeCount != live)
    out.push_back("ActiveCount " + std::to_string(info.activeCount) + ", the index holds " + std::to_string(live) +
                  " live messages");
  for (int b = 1; b <= kBoardCount; ++b)
    if (info.CountOf(b) != perBoard[b])
      out.push_back("board " + std::to_string(b) + ": BoardCount " + std::to_string(info.CountOf(b)) +
                    ", the index holds " + std::to_string(perBoard[b]));
}

// Replacing control codes also keeps a stored tab or line feed from splitting a line of the list,
// where tabs separate the fields.
std::string Inert(std::string_view stored, bool utf8) {
  std::string out;
  for (char c : stored) {
    // A plain char may be signed, which would make codes above 127 negative and let them pass as
    // control codes.
    const auto code = static_cast<std::uint8_t>(c);
    if (code < 32 || code == 127)
      out += '.';
    else if (code >= 128 && utf8)
      pc::AppendUtf8(out, pc::Cp437ToUnicode(code));
    else
      out += c;
  }
  return out;
}

}  // namespace

pc::DosError ReadBase(kelmar::MessageBase& base, BaseImage& image) {
  image = {};
  base.SetAskHolderToUnlock(false);
  if (!base.LockMessageBase()) return pc::dos::kLockViolation;
  // From here on the first error is kept and later reads are skipped, but control still runs down
  // to the unlock. An early return would leave the base locked.
  pc::DosError error = base.ReadMsgInfo();
  auto sizes = base.FileSizes();
  if (error == pc::dos::kOk) error = sizes.error;
  image.sizes = sizes.value;
  image.info = base.MsgInfo();
  // Whole records only; a partial one at the end is not read, but CheckSizes sees it through the
  // file's size.
  const auto entries = static_cast<std::uint32_t>(image.sizes.idx / kMsgIdxSize);
  if (error == pc::dos::kOk) error = base.ReadIndexEntries(0, entries, image.index);
  const auto headers = static_cast<std::uint32_t>(image.sizes.hdr / kMsgHdrSize);
  image.headers.reserve(headers);
  // Stops at the first header that fails. After an error the image may be incomplete, so callers
  // must look at the result before using it.
  for (std::uint32_t p = 0; p < headers && error == pc::dos::kOk; ++p) {
    auto header = base.ReadHeader(static_cast<kelmar::MessagePosition>(p));
    error = header.error;
    image.headers.push_back(std::move(header.value));
  }
  base.UnlockMessageBase();
  return error;
}

std::vector<std::string> CheckBase(const BaseImage& image) {
  std::vector<std::string> out;
  CheckSizes(image, out);
  CheckIndex(image, out);
  CheckBlocks(image, out);
  CheckCounters(image, out);
  return out;
}

std::string FlagNames(const MsgHdrRecord& header) {
  namespace a = kelmar::msg_attr;
  namespace n = kelmar::net_attr;
  // The two attribute bytes have separate bits, so a mask means something only together with the
  // byte it belongs to; `net` picks that byte.
  struct Bit {
    std::uint8_t mask;
    bool net;
    const char* name;
  };
  static constexpr Bit kBits[] = {
      {a::kNetMail, false, "NetMail"},  {a::kPrivate, false, "Private"},   {a::kReceived, false, "Received"},
      {a::kEchoMail, false, "EchoMail"}, {a::kLocalEntry, false, "Local"},  {n::kKill, true, "Kill"},
      {n::kSent, true, "Sent"},          {n::kFile, true, "File"},          {n::kCrash, true, "Crash"},
      {n::kReqReceipt, true, "ReqReceipt"}, {n::kAudReceipt, true, "AudReceipt"},
      {n::kRtnReceipt, true, "RtnReceipt"},
  };
  std::string out;
  // Names come out in table order: a header with the Sent and Private bits gives "Private,Sent".
  for (const Bit& bit : kBits)
    if (((bit.net ? header.netAttributes : header.attributes) & bit.mask) != 0)
      out += (out.empty() ? "" : ",") + std::string(bit.name);
  return out.empty() ? "-" : out;
}

std::vector<std::string> ListMessages(const BaseImage& image, int board, bool utf8) {
  std::vector<std::string> out;
  for (std::size_t p = 0; p < image.index.size(); ++p) {
    const MsgIdxRecord& e = image.index[p];
    if (!Live(e) || (board != 0 && e.board != board)) continue;
    // An index entry beyond the last header is still listed, with a default record in place of its
    // header.
    const MsgHdrRecord h = p < image.headers.size() ? image.headers[p] : MsgHdrRecord{};
    out.push_back(std::to_string(e.number) + "\t" + N(e.board) + "\t" + Inert(h.postDate, utf8) + " " +
                  Inert(h.postTime, utf8) + "\t" + Inert(h.fromName, utf8) + "\t" + Inert(h.toName, utf8) + "\t" +
                  Inert(h.subject, utf8) + "\t" + FlagNames(h));
  }
  return out;
}

}  // namespace kelbase
