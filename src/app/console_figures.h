#pragma once

#include <cstdint>
#include <string>

#include "download/download_events.h"
#include "engine/task_facts.h"

namespace lumio {

// "12.3 MiB": bytes in the largest binary unit below 1024.
std::string SizeText(double bytes);
// "01:02:03"
std::string ClockText(uint64_t seconds);
// "1.2 MiB / 64.0 MiB  3.4 MiB/s  ETA 00:00:18  5 connections": what a live line shows of a
// download.
std::string DownloadFigures(const DownloadProgress& p);
// What a console user hears when a kept download meets its server again.
std::string ResumeText(const ResumedFact& resumed);

}  // namespace lumio
