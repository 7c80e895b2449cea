// What a frame of the line means, in the operator's words, for the exchange log: the address and
// command text of a request, the data or short answer of an answer, or what is wrong with it.
// Bytes to text (Windows-1251), no I/O.
#pragma once

#include <string>

// "1: N@" (address, command text), "0: W1?" for a request without an address; control bytes of
// the text escaped. A request that is no valid frame gives "неверная контрольная сумма" (a wrong
// checksum or complement) or "некорректный запрос".
std::string DescribeRequest(const std::string& frame);
// "12345" (the data of a frame, escaped), "ACK", "NAK", "CAN"; what is wrong with bytes that make
// no answer: "неверная контрольная сумма", "ответ неполный", "некорректный ответ"; "" for none.
std::string DescribeAnswer(const std::string& answer);
// The address of a request frame, -1 when it names none that EncodeAddress gives.
int RequestAddress(const std::string& frame);
// Whether frame is a request that passes the protocol's checks: an address, every character with
// its complement, the tail and the checksum (what DescribeRequest decodes rather than faults).
bool RequestValid(const std::string& frame);

// Whether text (Windows-1251) can be the command of a request: not empty, and only characters
// that a 7-bit line carries and the protocol allows in a command (printable, 20 to 7E). Otherwise
// why holds the operator's message.
bool CommandFrameable(const std::string& text, std::string& why);
