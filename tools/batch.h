// --batch: one symbol for each line of a file, each written to the file the
// template of -o names for it, on -j threads.
//
// A run reads all its lines, names their files (refusing a template that
// gives two lines one name, or that names the batch file itself), checks
// every line as a single run would (it is not empty, it fits, its output is
// within --max-size), and only then writes: without --keep-going a bad line
// stops the run before any file is written, with it the other lines are
// written. Each file goes through ReplacingFile, as a single run's does, but
// the files it replaces are staged: left whole under temporary names until
// every line is written, then synced at once and renamed in line order
// (CommitStaged). Each line's file is byte for byte what a single run writes
// for the same bytes and options, whatever -j is: the threads share nothing
// but the list of lines and a counter of the next one to take.
//
// Messages go to standard error in line order, "vqqrencode: line 3: " and
// then what a single run says; a progress line (count, rate, time left) is
// drawn there too, in place, when it is a terminal, and a summary ends the
// run ("10,000 written, 0 failed, 0 skipped in 0.41 s"); --quiet keeps both
// to the messages alone.
#pragma once

#include "options.h"
#include "symbol.h"

namespace vqtool {

// Runs the batch of opts; returns kExitOk when every line was written, the
// status of the first bad line when the run stopped at it, kExitSomeLines
// when --keep-going left some lines unwritten, or the status of a refusal
// (the template, the file).
int RunBatch(const Options &opts, const Layout &layout);

}  // namespace vqtool
