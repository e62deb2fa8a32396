// The sysop's paging status: the file PageStat.RA every node shares, and
// whether the sysop accepts pages now.
#pragma once
#include <cstdint>
#include <string_view>

namespace kelmar {

struct Bbs;

// 1 paging hours, 2 off, 3 on (another number found: its low 8 bits);
// a missing or unreadable file gives 1.
std::uint8_t ReadPageStatus(Bbs& bbs);
void WritePageStatus(Bbs& bbs, std::uint8_t value);

// True when the sysop accepts pages now. The paging status of PageStat.RA:
// 2 off, 3 on, 1 within today's paging hours (both ends excluded; hours
// whose start is not before their end run over midnight). Any other value
// counts as 1, the value the host uses when the file is missing.
bool SysopAvailable(Bbs& bbs);
// The paging-hours rule alone: start, end and now as "HH:MM".
bool WithinPagingHours(std::string_view start, std::string_view end, std::string_view now);

}  // namespace kelmar
