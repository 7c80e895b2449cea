// What became of one cell of a write, by grid row index and hose, in the order the cells go out.
#pragma once

enum class WriteState {
  NotSent,       // its request never went out
  Acknowledged,  // the device answered ACK to its request
  Unconfirmed,   // its request went out, or may have, and no ACK came: the write stopped here
};

// One cell of a write: its grid row index (kAddrRow, kModeRow, descriptor k) and hose.
struct CellWrite {
  int Index = 0;
  int Hose = 0;  // 0 hose 1, 1 hose 2
  WriteState State = WriteState::NotSent;
  bool operator==(const CellWrite&) const = default;
};
