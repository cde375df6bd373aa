#pragma once
// The program as a person runs it: the panel, batches of paths, the cache filler, handing paths
// to a running instance. Everything but the thumbnailer, which main answers on its own.

// Runs the launch that the command line asks for; the program's exit status.
int applicationMain(int argc, char** argv);
