/* camlink_protocol: the camera's command mailbox, shared by the program that sends commands and the
 * emulated camera that answers them. Declares constants only: nothing here is exported.
 *
 * A command is a parameter written to CAM_CTL_PARAMETER (when the command takes one), then the
 * command code written to CAM_CTL_COMMAND. Answers are read back from CAM_CTL_PARAMETER, or from
 * CAM_CTL_SECOND_ANSWER for CMD_READY_QUERY and CMD_READ_BLUE_GAIN. The camera defines what each
 * code does; these are the codes the station uses. */
#ifndef CAMLINK_PROTOCOL_H
#define CAMLINK_PROTOCOL_H

enum CamCommand {
    CMD_NONE = 0,            /* changes nothing; sent once after opening */
    CMD_ZOOM_IN_MED = 1,
    CMD_ZOOM_OUT_MED = 2,
    CMD_ZOOM_STOP = 3,
    CMD_IRIS_DARKER = 5,
    CMD_IRIS_BRIGHTER = 6,
    CMD_WB_AUTO = 7,         /* white balance status becomes CAM_WB_STATUS_AUTO */
    CMD_WB_MODE2 = 8,        /* the flash white balance: status CAM_WB_STATUS_FLASH */
    CMD_FOCUS_AUTO = 9,      /* focus status becomes CAM_FOCUS_STATUS_AUTO */
    CMD_FOCUS_MANUAL = 10,   /* focus status becomes CAM_FOCUS_STATUS_MANUAL */
    CMD_WB_HOLD = 12,        /* keeps the current gains: status CAM_WB_STATUS_HELD */
    CMD_AE_MANUAL = 18,      /* exposure status becomes CAM_AE_STATUS_MANUAL */
    CMD_ZOOM_IN_SLOW = 21,
    CMD_ZOOM_OUT_SLOW = 22,
    CMD_ZOOM_IN_FAST = 23,
    CMD_ZOOM_OUT_FAST = 24,
    CMD_29 = 29,             /* parameter: the sharpness used for flash captures, 6 to 15 */
    CMD_SET_CHROMA = 31,     /* parameter: colour level; the chroma status becomes that level */
    CMD_READ_CHROMA = 32,
    CMD_IRIS_POS_BASE = 40,  /* CMD_IRIS_POS_BASE + p sets iris position p (1 to 13): status p + 4 */
    CMD_SHUTTER_FLASH = 57,  /* shutter status becomes CAM_SHUTTER_STATUS_FLASH */
    CMD_GAIN_PRESET1 = 58,   /* gain status becomes 1 */
    CMD_GAIN_PRESET2 = 59,   /* gain status becomes 2 */
    CMD_FLASH_START = 127,   /* parameter: flash timing, start */
    CMD_FLASH_END = 128,     /* parameter: flash timing, end */
    CMD_FRAME_DELAY = 129,   /* parameter: flash timing, frame delay */
    CMD_READY_QUERY = 137,   /* answers CAM_ANSWER_READY on CAM_CTL_SECOND_ANSWER once ready */
    CMD_SET_RED_GAIN = 142,  /* parameter: red gain of the held white balance */
    CMD_SET_BLUE_GAIN = 143, /* parameter: blue gain of the held white balance */
    CMD_READ_RED_GAIN = 144,
    CMD_READ_BLUE_GAIN = 145, /* answers on CAM_CTL_SECOND_ANSWER */
    CMD_SET_COLOUR2 = 146,   /* parameter: the second colour level */
    CMD_READ_ZOOM = 155,     /* answers the zoom position */
    CMD_SET_ZOOM = 157,      /* parameter: the zoom position to drive to */
    CMD_161 = 161,           /* sent when the Up arrow key goes down; changes nothing */
    CMD_READ_AE = 168,       /* status queries: each answers the status its commands set */
    CMD_READ_WB = 169,
    CMD_READ_FOCUS = 170,
    CMD_READ_GAIN = 171,
    CMD_READ_SHUTTER = 172,
    CMD_READ_IRIS = 173,
    CMD_READ_APERTURE = 174,
    CMD_IDENTIFY = 176,      /* answers the model code */
    CMD_SET_SHARPNESS = 178  /* parameter: sharpness 6 to 15; the aperture status becomes it */
};

/* Iris positions that CMD_IRIS_POS_BASE + p accepts, and the offset of its status. */
enum {
    CAM_IRIS_POSITION_MIN = 1,
    CAM_IRIS_POSITION_MAX = 13,
    CAM_IRIS_STATUS_OFFSET = 4
};

/* Answers and status values. */
enum CamAnswer {
    CAM_ANSWER_READY = 175,
    CAM_MODEL_1135 = 1135,
    CAM_MODEL_1600 = 1600,
    CAM_FOCUS_STATUS_AUTO = 2,
    CAM_FOCUS_STATUS_MANUAL = 3,
    CAM_WB_STATUS_AUTO = 0,
    CAM_WB_STATUS_FLASH = 2,
    CAM_WB_STATUS_HELD = 5,
    CAM_AE_STATUS_MANUAL = 3,
    CAM_SHUTTER_STATUS_FLASH = 5,
    CAM_GAIN_STATUS_PRESET1 = 1,
    CAM_GAIN_STATUS_PRESET2 = 2
};

#endif
