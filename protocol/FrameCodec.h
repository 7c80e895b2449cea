// Frame codec of the "Велдо 372-4" line: request frames, the checksum, the answer tests and
// the data bytes of an answer. Functions of bytes to bytes: no I/O, no clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/ResultCodes.h"

// Control bytes of the line.
inline constexpr unsigned char kDel = 0x7F;
inline constexpr unsigned char kStx = 0x02;
inline constexpr unsigned char kEtx = 0x03;
inline constexpr unsigned char kAck = 0x06;
inline constexpr unsigned char kNak = 0x15;
inline constexpr unsigned char kCan = 0x18;

// The low seven bits of the inverse: every byte of a frame travels with it.
std::uint8_t Complement(std::uint8_t b);
// Byte 3 XOR bytes 5, 7, ... up to position count (1-based; -1: the whole frame), OR 0x40.
std::uint8_t Checksum(const std::string& frame, int count = -1);
// The lead byte, the address character and its complement of an addressed frame.
std::string EncodeAddress(std::uint8_t addr);
// Each byte of text followed by its complement.
std::string EncodeData(const std::string& text);
// 7F, STX or the address field, the command's data bytes, 03 03, checksum.
std::string BuildFrame(const std::string& command, std::uint8_t addr);
// Whether answer is a short answer (ACK, NAK, CAN) or a frame with a valid
// tail and checksum; code: 0 for a frame, the control byte for a short answer,
// ResultCode::NoAnswer for nothing, ResultCode::BadAnswer otherwise.
bool CheckAnswer(const std::string& answer, ResultCode& code);
// CheckAnswer, and a data frame replaced by its data bytes.
ResultCode ParseAnswer(std::string& answer);

// The channel's completeness test: like CheckAnswer, but every failure except
// the empty answer (ResultCode::NoAnswer) carries ResultCode::CrcError, and the end test is that
// the first 03 03 pair of the answer begins at its third-to-last byte.
bool AnswerComplete(const std::string& answer, ResultCode& code);
// The fewest bytes that must still come before AnswerComplete can hold for answer: 0 when it
// holds, 1 while a short answer or a frame's checksum may follow, up to 3 for a frame's tail
// (03 03 and the checksum), kNeverComplete when no bytes can make it complete (a 03 03 pair
// before the end). A bound from below, so that a wait for that many bytes misses no answer.
inline constexpr std::size_t kNeverComplete = static_cast<std::size_t>(-1);
std::size_t BytesToComplete(const std::string& answer);
// The length of the answer frame a request's form leads the device to send, 0 when the form does
// not fix it: a side's status ("]" + ID + "000": three address digits and the mode, 13 bytes) and
// the counters ("6": two counters of ten digits, 45 bytes). A hint for the channel's wait only;
// the answer is judged by AnswerComplete as it comes.
std::size_t ExpectedAnswerLength(const std::string& request);
// A bound from above on the length of the answer to request, for a wait that follows an answer
// while it keeps coming: ExpectedAnswerLength where the form fixes it, otherwise the frame of 16
// data characters for each character of the command (a parameter's code character and its value,
// at most 15 characters wide), and never less than the frame of 32.
std::size_t LongestAnswerLength(const std::string& request);
// The data bytes of an answer frame (third byte, then every second one before
// the 03 03 checksum tail). Shorter than 3 bytes: returned unchanged.
std::string DecodeData(const std::string& frame);
// Removes leading "0"s, keeping the last character and one "0" before a ".";
// returns how many were removed.
int StripLeadingZeros(std::string& s);
