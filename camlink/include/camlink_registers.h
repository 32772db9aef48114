/* camlink_registers: the camera's wire protocol below the controls, shared by the library that
 * drives the camera and the emulated camera that answers it. Declares constants only: nothing here
 * is exported, and a program that only uses the controls of camlink.h never needs it.
 *
 * Registers are 16-bit values read and written with the vendor requests below (register number in
 * wIndex, value in wValue); a longer data stage makes the request a block transfer. The library's
 * trace names every request by its register number in decimal. */
#ifndef CAMLINK_REGISTERS_H
#define CAMLINK_REGISTERS_H

/* Vendor requests: bmRequestType and bRequest. */
enum CamVendorRequest {
    CAM_REQUEST_TYPE_OUT = 0x40, /* vendor, host to device, to the device */
    CAM_REQUEST_TYPE_IN = 0xC0,  /* vendor, device to host, to the device */
    CAM_REQUEST_WRITE = 0x60,
    CAM_REQUEST_READ = 0x61
};

/* The vendor driver's I/O control codes (CTL_CODE: unknown device type 0x22, functions 0x800 and
 * 0x801, buffered, read and write access) and the header of its request record: u16 direction
 * (1 host to device), u16 request, u16 value, u16 index, then a block write's data. */
enum CamDriverCode {
    CAM_IOCTL_VENDOR_REQUEST = 0x22E000,
    CAM_IOCTL_IDENTITY = 0x22E004,
    CAM_DRIVER_REQUEST_HEADER_BYTES = 8
};

/* Register numbers. A register named after its number is one the library stores and forwards
 * without giving it a meaning (see the CAM_CTL_REGISTER_ controls). */
enum CamRegister {
    CAM_REG_AUTO_EXPOSURE = 1,
    CAM_REG_2 = 2,
    CAM_REG_SECOND_ANSWER = 4,   /* the mailbox's second answer */
    CAM_REG_5 = 5,
    CAM_REG_STREAM_MODE = 6,     /* CAM_STREAM_ */
    CAM_REG_COMMAND = 7,         /* writing a command code runs it (camlink_protocol.h) */
    CAM_REG_STATUS_FLAGS = 8,    /* read only */
    CAM_REG_FRAME_TIMING = 9,    /* the frame length follows it */
    CAM_REG_PROCESSING = 10,     /* CAM_PROCESSING_ */
    CAM_REG_TONE_CURVE = 13,     /* a block of 256 bytes, input 0 first */
    CAM_REG_FRAME_LENGTH = 14,   /* read only */
    CAM_REG_15 = 15,
    CAM_REG_VERSION = 16,        /* read only */
    CAM_REG_FLIP_ROWS = 17,      /* the sensor's row flip; with a quarter turn it mirrors the output */
    CAM_REG_MIRROR_ROWS = 19,    /* the sensor's mirror; with a quarter turn it flips the output */
    CAM_REG_20 = 20,
    CAM_REG_21 = 21,             /* written 0 when the settings block is sent */
    CAM_REG_CAMERA_ENABLE = 23,
    CAM_REG_PARAMETER = 26,      /* the mailbox parameter, and its answer when read */
    CAM_REG_MODE_WIDTH = 27,     /* the readout (sensor mode) of the next stream */
    CAM_REG_MODE_HEIGHT = 28,
    CAM_REG_OUTPUT_WIDTH = 29,
    CAM_REG_OUTPUT_HEIGHT = 30,
    CAM_REG_COLUMN_OFFSET = 31,  /* in the sensor's orientation; a multiple of 16 */
    CAM_REG_ROW_OFFSET = 32,
    CAM_REG_MAX_HEIGHT = 33,     /* the sensor maximum; read only */
    CAM_REG_MAX_WIDTH = 34,
    CAM_REG_35 = 35,
    CAM_REG_36 = 36,
    CAM_REG_EXPOSURE = 37,
    CAM_REG_SETTINGS_BLOCK = 38, /* the settings block the values that follow belong to */
    CAM_REG_42 = 42,
    CAM_REG_46 = 46,             /* written 0 when the settings block is sent */
    CAM_REG_48 = 48,
    CAM_REG_FLASH_MODE = 53,     /* CAM_FLASH_ */
    CAM_REG_FLASH_SETTING = 54,
    CAM_REG_64 = 64,             /* write only */
    CAM_REG_BLOCK = 65,          /* a register, or a block of any length */
    CAM_REG_INFO = 66,           /* read only */
    CAM_REG_LENS_FLAGS = 67,     /* CAM_LENS_READY_BITS */
    CAM_REG_FLASH_READY = 68     /* CAM_FLASH_READY_BIT */
};

/* Register values. */
enum CamRegisterValue {
    CAM_PROCESSING_CONVERT = 0,      /* the library converts the raw frames */
    CAM_PROCESSING_PASS_THROUGH = 9, /* CAM_FORMAT_PASS_THROUGH: the camera's own processing */
    CAM_FLASH_NONE = 0,
    CAM_FLASH_NEXT_CAPTURE = 2,      /* the flash fires with the next on-demand frame */
    CAM_LENS_READY_BITS = 0x03,      /* the lens is ready when either bit is set */
    CAM_FLASH_READY_BIT = 0x01
};

#endif
