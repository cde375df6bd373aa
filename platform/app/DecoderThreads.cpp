/*
 * Fills the decoder memory gate's hooks with ThreadAllowance's functions. The thread limit is read
 * through a lambda on every call, so a limit changed later still counts.
 */
#include "platform/app/DecoderThreads.h"

#include "platform/codecs/DecoderMemory.h"
#include "platform/foundation/ThreadAllowance.h"

void shareBatchThreadsWithDecoders()
{
    codecs::DecoderMemory::Batch batch;
    batch.severalWorkers = [] { return ThreadAllowance::limit() > 1; };
    batch.lendThread = &ThreadAllowance::lendOwnThread;
    batch.takeThreadBack = &ThreadAllowance::takeOwnThreadBack;
    batch.borrowThreads = &ThreadAllowance::borrowIdle;
    batch.returnThreads = &ThreadAllowance::giveBack;
    codecs::DecoderMemory::joinBatch(batch);
}
