#pragma once
// The decoders' memory gate knows no batch: whoever runs one tells it whether several workers
// share the process, how a decode that waits for memory lends its thread meanwhile, and how a
// decode let through borrows the threads so lent.
void shareBatchThreadsWithDecoders();
