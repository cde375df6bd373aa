#pragma once
// Seeds of the features the decoders handle beyond the plain picture (palettes, bit depths,
// interlacing, progressive coding, profiles, EXIF, tiles, sequences, run lengths, colour
// spaces), each made with the format's own library; and the seeds of the target that keeps the
// product's pixel budget: a small picture of every format, and headers just past the budget.
#include <QByteArray>
#include <functional>

namespace fuzzseeds {

// Writes `bytes` as seed `name` of `target`; false when that fails.
using Put = std::function<bool(const char* target, const char* name, const QByteArray& bytes)>;

void featureSeeds(const Put& put);
void budgetSeeds(const Put& put);

} // namespace fuzzseeds
