#pragma once
// The decoders' memory gate knows no batch: whoever runs one tells it whether several workers
// share the process, and how a decode that waits for memory lends its thread meanwhile.
void shareBatchThreadsWithDecoders();
