#pragma once
// The SAE J2534 pass-thru API as the standard publishes it, for the driver
// that calls a pass-thru library and for anything built to stand in for
// one: the message and configuration records, the numeric ProtocolID, flag,
// filter, Ioctl, parameter and return values, and the entry points of API
// versions 02.02 and 04.04.
//
// Every field and argument is an unsigned long, as in the published header.
// On x86_64 Linux that is 64 bits wide, which is what a pass-thru library
// (or a loader) built there from the published header uses: a library
// built with 32-bit fields does not fit these records.

extern "C" {

// One message to or from the vehicle, or a filter's mask, pattern or flow
// control message.
typedef struct {
    unsigned long ProtocolID;
    unsigned long RxStatus;
    unsigned long TxFlags;
    unsigned long Timestamp;  // microseconds, the device's clock
    unsigned long DataSize;
    unsigned long ExtraDataIndex;
    unsigned char Data[4128];
} PASSTHRU_MSG;

typedef struct {
    unsigned long Parameter;
    unsigned long Value;
} SCONFIG;

typedef struct {
    unsigned long NumOfParams;
    SCONFIG* ConfigPtr;
} SCONFIG_LIST;

typedef struct {
    unsigned long NumOfBytes;
    unsigned char* BytePtr;
} SBYTE_ARRAY;

// Entry points. Three differ between the versions; the rest are shared.
typedef long (*PassThruOpenFunction)(void* name, unsigned long* deviceId);
typedef long (*PassThruCloseFunction)(unsigned long deviceId);
typedef long (*PassThruConnect0202Function)(unsigned long protocolId, unsigned long flags, unsigned long* channelId);
typedef long (*PassThruConnect0404Function)(unsigned long deviceId, unsigned long protocolId, unsigned long flags,
                                            unsigned long baudRate, unsigned long* channelId);
typedef long (*PassThruDisconnectFunction)(unsigned long channelId);
typedef long (*PassThruReadMsgsFunction)(unsigned long channelId, PASSTHRU_MSG* messages, unsigned long* count,
                                         unsigned long timeout);
typedef long (*PassThruWriteMsgsFunction)(unsigned long channelId, PASSTHRU_MSG* messages, unsigned long* count,
                                          unsigned long timeout);
typedef long (*PassThruStartPeriodicMsgFunction)(unsigned long channelId, PASSTHRU_MSG* message,
                                                 unsigned long* messageId, unsigned long interval);
typedef long (*PassThruStopPeriodicMsgFunction)(unsigned long channelId, unsigned long messageId);
typedef long (*PassThruStartMsgFilterFunction)(unsigned long channelId, unsigned long filterType, PASSTHRU_MSG* mask,
                                               PASSTHRU_MSG* pattern, PASSTHRU_MSG* flowControl,
                                               unsigned long* filterId);
typedef long (*PassThruStopMsgFilterFunction)(unsigned long channelId, unsigned long filterId);
typedef long (*PassThruSetProgrammingVoltage0202Function)(unsigned long pin, unsigned long voltage);
typedef long (*PassThruSetProgrammingVoltage0404Function)(unsigned long deviceId, unsigned long pin,
                                                          unsigned long voltage);
typedef long (*PassThruReadVersion0202Function)(char* firmware, char* library, char* api);
typedef long (*PassThruReadVersion0404Function)(unsigned long deviceId, char* firmware, char* library, char* api);
typedef long (*PassThruGetLastErrorFunction)(char* description);
typedef long (*PassThruIoctlFunction)(unsigned long handle, unsigned long ioctlId, void* input, void* output);

}  // extern "C"

// Sizes the standard fixes.
constexpr unsigned long PASSTHRU_MSG_DATA_SIZE = 4128;
constexpr unsigned long PASSTHRU_VERSION_TEXT_SIZE = 80;

// ProtocolID.
constexpr unsigned long J1850VPW = 1;
constexpr unsigned long J1850PWM = 2;
constexpr unsigned long ISO9141 = 3;
constexpr unsigned long ISO14230 = 4;
constexpr unsigned long CAN = 5;
constexpr unsigned long ISO15765 = 6;
constexpr unsigned long SCI_A_ENGINE = 7;
constexpr unsigned long SCI_A_TRANS = 8;
constexpr unsigned long SCI_B_ENGINE = 9;
constexpr unsigned long SCI_B_TRANS = 10;
constexpr unsigned long J1850VPW_PS = 0x8000;
constexpr unsigned long J1850PWM_PS = 0x8001;
constexpr unsigned long ISO9141_PS = 0x8002;
constexpr unsigned long ISO14230_PS = 0x8003;
constexpr unsigned long CAN_PS = 0x8004;
constexpr unsigned long ISO15765_PS = 0x8005;
constexpr unsigned long J2610_PS = 0x8006;
constexpr unsigned long SW_ISO15765_PS = 0x8007;
constexpr unsigned long SW_CAN_PS = 0x8008;
constexpr unsigned long GM_UART_PS = 0x8009;

// PassThruConnect Flags and TxFlags.
constexpr unsigned long CAN_29BIT_ID = 0x100;
constexpr unsigned long ISO15765_FRAME_PAD = 0x40;
constexpr unsigned long ISO15765_ADDR_TYPE = 0x80;

// RxStatus.
constexpr unsigned long TX_MSG_TYPE = 0x01;
constexpr unsigned long START_OF_MESSAGE = 0x02;
constexpr unsigned long RX_BREAK = 0x04;
constexpr unsigned long TX_INDICATION = 0x08;
// ISO15765_ADDR_TYPE (0x80) announces an extended address on receipt too.

// Filter types.
constexpr unsigned long PASS_FILTER = 1;
constexpr unsigned long BLOCK_FILTER = 2;
constexpr unsigned long FLOW_CONTROL_FILTER = 3;

// IoctlID.
constexpr unsigned long GET_CONFIG = 0x01;
constexpr unsigned long SET_CONFIG = 0x02;
constexpr unsigned long READ_VBATT = 0x03;
constexpr unsigned long FIVE_BAUD_INIT = 0x04;
constexpr unsigned long FAST_INIT = 0x05;
constexpr unsigned long CLEAR_TX_BUFFER = 0x07;
constexpr unsigned long CLEAR_RX_BUFFER = 0x08;
constexpr unsigned long CLEAR_PERIODIC_MSGS = 0x09;
constexpr unsigned long CLEAR_MSG_FILTERS = 0x0A;
constexpr unsigned long CLEAR_FUNCT_MSG_LOOKUP_TABLE = 0x0B;
constexpr unsigned long ADD_TO_FUNCT_MSG_LOOKUP_TABLE = 0x0C;
constexpr unsigned long DELETE_FROM_FUNCT_MSG_LOOKUP_TABLE = 0x0D;
constexpr unsigned long READ_PROG_VOLTAGE = 0x0E;

// SET_CONFIG parameters.
constexpr unsigned long DATA_RATE = 0x01;
constexpr unsigned long LOOPBACK = 0x03;
constexpr unsigned long NODE_ADDRESS = 0x04;
constexpr unsigned long P1_MAX = 0x07;
constexpr unsigned long P3_MIN = 0x0A;
constexpr unsigned long P4_MIN = 0x0C;
constexpr unsigned long FIVE_BAUD_MOD = 0x21;
constexpr unsigned long CAN_MIXED_FORMAT = 0x8000;
constexpr unsigned long J1962_PINS = 0x8001;

// CAN_MIXED_FORMAT values.
constexpr unsigned long CAN_MIXED_FORMAT_OFF = 0;
constexpr unsigned long CAN_MIXED_FORMAT_ON = 1;
constexpr unsigned long CAN_MIXED_FORMAT_ALL_FRAMES = 2;

// Return values.
constexpr long STATUS_NOERROR = 0x00;
constexpr long ERR_NOT_SUPPORTED = 0x01;
constexpr long ERR_INVALID_CHANNEL_ID = 0x02;
constexpr long ERR_INVALID_PROTOCOL_ID = 0x03;
constexpr long ERR_NULL_PARAMETER = 0x04;
constexpr long ERR_INVALID_IOCTL_VALUE = 0x05;
constexpr long ERR_INVALID_FLAGS = 0x06;
constexpr long ERR_FAILED = 0x07;
constexpr long ERR_DEVICE_NOT_CONNECTED = 0x08;
constexpr long ERR_TIMEOUT = 0x09;
constexpr long ERR_INVALID_MSG = 0x0A;
constexpr long ERR_INVALID_TIME_INTERVAL = 0x0B;
constexpr long ERR_EXCEEDED_LIMIT = 0x0C;
constexpr long ERR_INVALID_MSG_ID = 0x0D;
constexpr long ERR_DEVICE_IN_USE = 0x0E;
constexpr long ERR_INVALID_IOCTL_ID = 0x0F;
constexpr long ERR_BUFFER_EMPTY = 0x10;
constexpr long ERR_BUFFER_FULL = 0x11;
constexpr long ERR_BUFFER_OVERFLOW = 0x12;
constexpr long ERR_PIN_INVALID = 0x13;
constexpr long ERR_CHANNEL_IN_USE = 0x14;
constexpr long ERR_MSG_PROTOCOL_ID = 0x15;
constexpr long ERR_INVALID_FILTER_ID = 0x16;
constexpr long ERR_NO_FLOW_CONTROL = 0x17;
constexpr long ERR_NOT_UNIQUE = 0x18;
constexpr long ERR_INVALID_BAUDRATE = 0x19;
constexpr long ERR_INVALID_DEVICE_ID = 0x1A;
