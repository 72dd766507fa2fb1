#pragma once
// The health task and the reader status it reports.
#include <string>

namespace vc {

// Reports a change of the document reader's state ("OK" or "ERROR"): sets readerStatus and,
// when the health task is waiting, makes its wait end at once. Both under one lock.
void reportReaderStatus(const std::string& status);

} // namespace vc
