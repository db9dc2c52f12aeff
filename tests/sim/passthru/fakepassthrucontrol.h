#pragma once
// The control entry points of the fake pass-thru library, beside its
// PassThru functions: whoever loads the library (a test, a benchmark, the
// real program through its configuration file) sets up the device and its
// vehicle and reads back what the driver called.
//
// Configuration is text, one command per line ('#' starts a comment):
//   reset                       an empty device: no ECUs, defaults below,
//                               call log emptied, time 0, no real waiting
//   device_id <n>               DeviceID of PassThruOpen (1)
//   channel_id <n>              ChannelID of the next PassThruConnect (100),
//                               counting up
//   filter_id <n>               FilterID of the next filter (1), counting up
//   version <fw>|<dll>|<api>    PassThruReadVersion's texts
//   protocols <id> ...          the ProtocolIDs PassThruConnect accepts
//                               (all of the standard's by default)
//   vbatt <mV>                  READ_VBATT's answer (12600)
//   lasterror <text>            PassThruGetLastError's text
//   fail <code> [<times>] <text>  the next calls (all of them without a
//                               count) whose call-log line contains text
//                               answer code and do nothing
//   ecu <bus> <address> [<baud>]  an ECU: bus can11 (address the reply id,
//                               e.g. 7E8), can29 (the ECU byte, e.g. 10),
//                               vpw, pwm, iso9141, kwpfast, kwpslow; CAN
//                               ECUs talk at one bit rate (500000)
//   reply <address> <request bytes> : <reply bytes>
//                               the ECU's answer to a request; every ECU
//                               answers 01 00 with 41 00 BE 3F A8 13 unless
//                               told otherwise
//   cycle <address> <request bytes> : <reply bytes> | <reply bytes> ...
//                               the ECU's answers to a request in turn, one
//                               per request, over again after the last
//                               (they come before its reply lines)
//   logfile <path> [<text>]     every call whose log line holds the text
//                               (every call without one) is also appended
//                               to the file at once, for a reader in
//                               another process
//   echo on|off                 sent messages come back with TX_MSG_TYPE
//   realtime on|off             a read that finds nothing waits its
//                               time-out for real (off: only the device's
//                               clock moves)
//   log on|off                  record the calls (on; the latest 100000)
//   mixed_loses_filters on|off  switching CAN_MIXED_FORMAT on clears the
//                               channel's filters, as some devices do
//   tempdaq <channel> <reading> ...  a TempDAQ input (1-6) and the readings
//                               its Ioctl delivers (up to 40; more than
//                               the driver has room for)
//   eepod <channel> <reading>   an EEPod input (1-4)
//   inject <ProtocolID> <RxStatus> <bytes> [datasize=<n>]
//                               queues a received message on the last
//                               connected channel, past its filters; a
//                               datasize claims a size of its own
// Numbers are decimal, or hexadecimal with 0x; addresses and bytes are
// hexadecimal. Without any configuration the library is a plausible car:
// one 11-bit CAN engine ECU answering the usual Mode $01 and $09 requests,
// waiting in real time; the environment variable
// DRIVALTO_FAKE_PASSTHRU_CONFIG names a file of commands to apply instead.

extern "C" {

// Applies the commands: 0, or the number (from 1) of the first line it
// could not understand (the lines before it are applied).
int FakePassThruConfigure(const char* commands);
// Copies the call log, one call per line, as a zero-terminated text cut to
// size bytes; answers the size the whole log needs with its terminator.
unsigned long FakePassThruReadCallLog(char* buffer, unsigned long size);
void FakePassThruClearCallLog();
// The device's clock in ms: it moves by the time-out of each read that
// found nothing to read.
unsigned long long FakePassThruGetTimeMs();

typedef int (*FakePassThruConfigureFunction)(const char* commands);
typedef unsigned long (*FakePassThruReadCallLogFunction)(char* buffer, unsigned long size);
typedef void (*FakePassThruClearCallLogFunction)();
typedef unsigned long long (*FakePassThruGetTimeMsFunction)();

}  // extern "C"
