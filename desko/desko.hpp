#pragma once
// The DESKO reader library: discovery, reading and framing, and the MRZ parser.
