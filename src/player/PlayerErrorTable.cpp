// The player's error texts, numbers 2000 to 3805 (with gaps: the VM's
// table holds the rest of the range). English only.
#include "player/PlayerErrorMessages.h"

#include "vm/core/ErrorTable.h"

namespace qz {

namespace {

// Each row pairs an error number with the index of its text in kEnglish: {2005, 4} leads to the
// fifth text, "Parameter %1 is of the incorrect type...". The numbers rise and have gaps, such as
// 2004, while the indices run from 0 to 467 without one. Rows must stay sorted by number, as the
// header states. A row inserted in the middle needs its text at the same place in kEnglish, and
// every index after it goes up by one. A number without a row here falls through to the VM's table
// in playerErrorText.
const ErrorTableRow kRows[] = {
    {2000, 0},
    {2001, 1},
    {2002, 2},
    {2003, 3},
    {2005, 4},
    {2009, 5},
    {2010, 6},
    {2011, 7},
    {2013, 8},
    {2014, 9},
    {2015, 10},
    {2017, 11},
    {2018, 12},
    {2019, 13},
    {2020, 14},
    {2021, 15},
    {2022, 16},
    {2023, 17},
    {2024, 18},
    {2025, 19},
    {2026, 20},
    {2027, 21},
    {2028, 22},
    {2029, 23},
    {2031, 24},
    {2032, 25},
    {2033, 26},
    {2034, 27},
    {2035, 28},
    {2036, 29},
    {2037, 30},
    {2038, 31},
    {2039, 32},
    {2041, 33},
    {2042, 34},
    {2044, 35},
    {2046, 36},
    {2047, 37},
    {2048, 38},
    {2049, 39},
    {2051, 40},
    {2052, 41},
    {2053, 42},
    {2054, 43},
    {2055, 44},
    {2056, 45},
    {2057, 46},
    {2059, 47},
    {2060, 48},
    {2061, 49},
    {2062, 50},
    {2063, 51},
    {2065, 52},
    {2066, 53},
    {2067, 54},
    {2068, 55},
    {2069, 56},
    {2070, 57},
    {2071, 58},
    {2073, 59},
    {2074, 60},
    {2075, 61},
    {2077, 62},
    {2078, 63},
    {2079, 64},
    {2082, 65},
    {2083, 66},
    {2084, 67},
    {2086, 68},
    {2087, 69},
    {2094, 70},
    {2095, 71},
    {2096, 72},
    {2097, 73},
    {2098, 74},
    {2099, 75},
    {2100, 76},
    {2101, 77},
    {2102, 78},
    {2103, 79},
    {2108, 80},
    {2109, 81},
    {2110, 82},
    {2111, 83},
    {2112, 84},
    {2113, 85},
    {2114, 86},
    {2115, 87},
    {2116, 88},
    {2118, 89},
    {2119, 90},
    {2121, 91},
    {2122, 92},
    {2123, 93},
    {2124, 94},
    {2125, 95},
    {2126, 96},
    {2127, 97},
    {2128, 98},
    {2129, 99},
    {2130, 100},
    {2131, 101},
    {2132, 102},
    {2133, 103},
    {2134, 104},
    {2136, 105},
    {2137, 106},
    {2138, 107},
    {2139, 108},
    {2140, 109},
    {2141, 110},
    {2142, 111},
    {2143, 112},
    {2144, 113},
    {2145, 114},
    {2146, 115},
    {2147, 116},
    {2148, 117},
    {2149, 118},
    {2150, 119},
    {2151, 120},
    {2152, 121},
    {2153, 122},
    {2154, 123},
    {2155, 124},
    {2156, 125},
    {2157, 126},
    {2158, 127},
    {2159, 128},
    {2160, 129},
    {2161, 130},
    {2162, 131},
    {2163, 132},
    {2164, 133},
    {2165, 134},
    {2166, 135},
    {2167, 136},
    {2168, 137},
    {2169, 138},
    {2170, 139},
    {2171, 140},
    {2172, 141},
    {2174, 142},
    {2175, 143},
    {2176, 144},
    {2177, 145},
    {2178, 146},
    {2179, 147},
    {2180, 148},
    {2181, 149},
    {2182, 150},
    {2183, 151},
    {2184, 152},
    {2185, 153},
    {2186, 154},
    {2187, 155},
    {2188, 156},
    {2189, 157},
    {2190, 158},
    {2191, 159},
    {2192, 160},
    {2193, 161},
    {2194, 162},
    {2195, 163},
    {2196, 164},
    {2200, 165},
    {2201, 166},
    {2202, 167},
    {2203, 168},
    {2204, 169},
    {2205, 170},
    {2500, 171},
    {2501, 172},
    {2502, 173},
    {3000, 174},
    {3001, 175},
    {3002, 176},
    {3003, 177},
    {3004, 178},
    {3005, 179},
    {3006, 180},
    {3007, 181},
    {3008, 182},
    {3009, 183},
    {3010, 184},
    {3011, 185},
    {3012, 186},
    {3013, 187},
    {3014, 188},
    {3015, 189},
    {3016, 190},
    {3100, 191},
    {3101, 192},
    {3102, 193},
    {3103, 194},
    {3104, 195},
    {3105, 196},
    {3106, 197},
    {3107, 198},
    {3108, 199},
    {3109, 200},
    {3110, 201},
    {3111, 202},
    {3112, 203},
    {3113, 204},
    {3114, 205},
    {3115, 206},
    {3116, 207},
    {3117, 208},
    {3118, 209},
    {3119, 210},
    {3120, 211},
    {3121, 212},
    {3122, 213},
    {3123, 214},
    {3124, 215},
    {3125, 216},
    {3126, 217},
    {3127, 218},
    {3128, 219},
    {3129, 220},
    {3130, 221},
    {3131, 222},
    {3132, 223},
    {3133, 224},
    {3134, 225},
    {3135, 226},
    {3136, 227},
    {3137, 228},
    {3138, 229},
    {3139, 230},
    {3140, 231},
    {3141, 232},
    {3143, 233},
    {3200, 234},
    {3201, 235},
    {3202, 236},
    {3203, 237},
    {3204, 238},
    {3205, 239},
    {3206, 240},
    {3207, 241},
    {3208, 242},
    {3209, 243},
    {3210, 244},
    {3211, 245},
    {3212, 246},
    {3213, 247},
    {3214, 248},
    {3215, 249},
    {3216, 250},
    {3217, 251},
    {3218, 252},
    {3219, 253},
    {3220, 254},
    {3221, 255},
    {3222, 256},
    {3223, 257},
    {3224, 258},
    {3225, 259},
    {3226, 260},
    {3227, 261},
    {3228, 262},
    {3229, 263},
    {3230, 264},
    {3316, 265},
    {3400, 266},
    {3401, 267},
    {3402, 268},
    {3500, 269},
    {3501, 270},
    {3502, 271},
    {3503, 272},
    {3600, 273},
    {3601, 274},
    {3602, 275},
    {3603, 276},
    {3604, 277},
    {3605, 278},
    {3606, 279},
    {3607, 280},
    {3608, 281},
    {3609, 282},
    {3610, 283},
    {3611, 284},
    {3612, 285},
    {3613, 286},
    {3614, 287},
    {3615, 288},
    {3616, 289},
    {3617, 290},
    {3618, 291},
    {3619, 292},
    {3620, 293},
    {3621, 294},
    {3622, 295},
    {3623, 296},
    {3624, 297},
    {3625, 298},
    {3626, 299},
    {3627, 300},
    {3628, 301},
    {3629, 302},
    {3630, 303},
    {3631, 304},
    {3632, 305},
    {3633, 306},
    {3634, 307},
    {3635, 308},
    {3636, 309},
    {3637, 310},
    {3638, 311},
    {3639, 312},
    {3640, 313},
    {3641, 314},
    {3642, 315},
    {3643, 316},
    {3644, 317},
    {3645, 318},
    {3646, 319},
    {3647, 320},
    {3648, 321},
    {3649, 322},
    {3650, 323},
    {3651, 324},
    {3652, 325},
    {3653, 326},
    {3654, 327},
    {3655, 328},
    {3656, 329},
    {3657, 330},
    {3658, 331},
    {3659, 332},
    {3660, 333},
    {3661, 334},
    {3662, 335},
    {3663, 336},
    {3664, 337},
    {3665, 338},
    {3666, 339},
    {3667, 340},
    {3668, 341},
    {3669, 342},
    {3670, 343},
    {3671, 344},
    {3672, 345},
    {3673, 346},
    {3674, 347},
    {3675, 348},
    {3676, 349},
    {3677, 350},
    {3678, 351},
    {3679, 352},
    {3680, 353},
    {3681, 354},
    {3682, 355},
    {3683, 356},
    {3684, 357},
    {3685, 358},
    {3686, 359},
    {3687, 360},
    {3688, 361},
    {3689, 362},
    {3690, 363},
    {3691, 364},
    {3692, 365},
    {3693, 366},
    {3694, 367},
    {3695, 368},
    {3696, 369},
    {3697, 370},
    {3698, 371},
    {3699, 372},
    {3700, 373},
    {3701, 374},
    {3702, 375},
    {3703, 376},
    {3704, 377},
    {3705, 378},
    {3706, 379},
    {3707, 380},
    {3708, 381},
    {3709, 382},
    {3710, 383},
    {3711, 384},
    {3712, 385},
    {3713, 386},
    {3714, 387},
    {3715, 388},
    {3716, 389},
    {3717, 390},
    {3718, 391},
    {3719, 392},
    {3720, 393},
    {3721, 394},
    {3722, 395},
    {3723, 396},
    {3724, 397},
    {3725, 398},
    {3726, 399},
    {3728, 400},
    {3729, 401},
    {3730, 402},
    {3731, 403},
    {3732, 404},
    {3736, 405},
    {3737, 406},
    {3738, 407},
    {3739, 408},
    {3740, 409},
    {3741, 410},
    {3742, 411},
    {3743, 412},
    {3744, 413},
    {3745, 414},
    {3746, 415},
    {3747, 416},
    {3748, 417},
    {3749, 418},
    {3750, 419},
    {3751, 420},
    {3752, 421},
    {3753, 422},
    {3754, 423},
    {3755, 424},
    {3756, 425},
    {3757, 426},
    {3758, 427},
    {3759, 428},
    {3760, 429},
    {3761, 430},
    {3762, 431},
    {3763, 432},
    {3764, 433},
    {3765, 434},
    {3766, 435},
    {3767, 436},
    {3768, 437},
    {3769, 438},
    {3770, 439},
    {3771, 440},
    {3772, 441},
    {3773, 442},
    {3774, 443},
    {3775, 444},
    {3776, 445},
    {3777, 446},
    {3778, 447},
    {3779, 448},
    {3780, 449},
    {3781, 450},
    {3782, 451},
    {3783, 452},
    {3784, 453},
    {3785, 454},
    {3786, 455},
    {3787, 456},
    {3788, 457},
    {3789, 458},
    {3790, 459},
    {3791, 460},
    {3792, 461},
    {3800, 462},
    {3801, 463},
    {3802, 464},
    {3803, 465},
    {3804, 466},
    {3805, 467},
};

// Texts are found by position alone; the number beside each is only a comment for the reader and
// must agree with the row that holds its index. Keep the comma after each entry, because two
// adjacent literals would merge into one and shift the texts that follow. A placeholder names an
// argument by its position, not by its order in the text: 3620 shows %2, then %3, then %1, while
// 3696 uses %3 and %1 and has no %2, so its caller still has to pass three arguments. 3683 uses %1
// twice, so "2048" gives "max is 2048x2048".
const char* const kEnglish[] = {
    "No active security context.",  // 2000
    "Too few arguments were specified; got %1, %2 expected.",  // 2001
    "Operation attempted on invalid socket.",  // 2002
    "Invalid socket port number specified.",  // 2003
    "Parameter %1 is of the incorrect type. Should be type %2.",  // 2005
    "This method cannot be used on a text field with a style sheet.",  // 2009
    "Local-with-filesystem SWF files are not permitted to use sockets.",  // 2010
    "Socket connection failed to %1:%2.",  // 2011
    "Feature can only be used in Pryle Authoring.",  // 2013
    "Feature is not available at this time.",  // 2014
    "Invalid BitmapData.",  // 2015
    "Only trusted local files may cause the Pryle Player to exit.",  // 2017
    "System.exit is only available in the standalone Pryle Player.",  // 2018
    "Depth specified is invalid.",  // 2019
    "MovieClips objects with different parents cannot be swapped.",  // 2020
    "Object creation failed.",  // 2021
    "Class %1 must inherit from DisplayObject to link to a symbol.",  // 2022
    "Class %1 must inherit from Sprite to link to the root.",  // 2023
    "An object cannot be added as a child of itself.",  // 2024
    "The supplied DisplayObject must be a child of the caller.",  // 2025
    "An error occurred navigating to the URL %1.",  // 2026
    "Parameter %1 must be a non-negative number; got %2.",  // 2027
    "Local-with-filesystem SWF file %1 cannot access Internet URL %2.",  // 2028
    "This URLStream object does not have a stream opened.",  // 2029
    "Socket Error.",  // 2031
    "Stream Error.",  // 2032
    "Key Generation Failed.",  // 2033
    "An invalid digest was supplied.",  // 2034
    "URL Not Found.",  // 2035
    "Load Never Completed.",  // 2036
    "Functions called in incorrect sequence, or earlier call was unsuccessful.",  // 2037
    "File I/O Error.",  // 2038
    "Invalid remote URL protocol. The remote URL protocol must be HTTP or HTTPS.",  // 2039
    "Only one file browsing session may be performed at a time.",  // 2041
    "The digest property is not supported by this load operation.",  // 2042
    "Unhandled %1:.",  // 2044
    "The loaded file did not have a valid signature.",  // 2046
    "Security sandbox violation: %1: %2 cannot access %3.",  // 2047
    "Security sandbox violation: %1 cannot load data from %2.",  // 2048
    "Security sandbox violation: %1 cannot upload data to %2.",  // 2049
    "Security sandbox violation: %1 cannot evaluate scripting URLs within %2 (allowScriptAccess is %3). Attempted URL was %4.",  // 2051
    "Only String arguments are permitted for allowDomain and allowInsecureDomain.",  // 2052
    "Security sandbox violation: %1 cannot clear an interval timer set by %2.",  // 2053
    "The value of Security.exactSettings cannot be changed after it has been used.",  // 2054
    "The print job could not be started.",  // 2055
    "The print job could not be sent to the printer.",  // 2056
    "The page could not be added to the print job.",  // 2057
    "Security sandbox violation: %1 cannot overwrite an ExternalInterface callback added by %2.",  // 2059
    "Security sandbox violation: ExternalInterface caller %1 cannot access %2.",  // 2060
    "No ExternalInterface callback %1 registered.",  // 2061
    "Children of Event must override clone() {return new MyEventClass (...);}.",  // 2062
    "Error attempting to execute IME command.",  // 2063
    "The focus cannot be set for this target.",  // 2065
    "The Timer delay specified is out of range.",  // 2066
    "The ExternalInterface is not available in this container. ExternalInterface requires Internet Explorer ActiveX, Firefox, Mozilla 1.7.5 and greater, or other browsers that support NPRuntime.",  // 2067
    "Invalid sound.",  // 2068
    "The Loader class does not implement this method.",  // 2069
    "Security sandbox violation: caller %1 cannot access Stage owned by %2.",  // 2070
    "The Stage class does not implement this property or method.",  // 2071
    "There was a problem saving the application to disk.",  // 2073
    "The stage is too small to fit the download ui.",  // 2074
    "The downloaded file is invalid.",  // 2075
    "This filter operation cannot be performed with the specified input parameters.",  // 2077
    "The name property of a Timeline-placed object cannot be modified.",  // 2078
    "Classes derived from Bitmap can only be associated with defineBits characters (bitmaps).",  // 2079
    "Connect failed because the object is already connected.",  // 2082
    "Close failed because the object is not connected.",  // 2083
    "The AMF encoding of the arguments cannot exceed 40K.",  // 2084
    "A setting in the qzs.cfg file prohibits this FileReference request.",  // 2086
    "The FileReference.download() file name contains prohibited characters.",  // 2087
    "Event dispatch recursion overflow.",  // 2094
    "%1 was unable to invoke callback %2.",  // 2095
    "The HTTP request header %1 cannot be set via ActionScript.",  // 2096
    "The FileFilter Array is not in the correct format.",  // 2097
    "The loading object is not a .swf file, you cannot request SWF properties from it.",  // 2098
    "The loading object is not sufficiently loaded to provide this information.",  // 2099
    "The ByteArray parameter in Loader.loadBytes() must have length greater than 0.",  // 2100
    "The String passed to URLVariables.decode() must be a URL-encoded query string containing name/value pairs.",  // 2101
    "The before XMLNode parameter must be a child of the caller.",  // 2102
    "XML recursion failure: new child would create infinite loop.",  // 2103
    "Scene %1 was not found.",  // 2108
    "Frame label %1 not found in scene %2.",  // 2109
    "The value of Security.disableAVM1Loading cannot be set unless the caller can access the stage and is in an ActionScript 3.0 SWF file.",  // 2110
    "Security.disableAVM1Loading is true so the current load of the ActionScript 1.0/2.0 SWF file has been blocked.",  // 2111
    "Provided parameter LoaderContext.ApplicationDomain is from a disallowed domain.",  // 2112
    "Provided parameter LoaderContext.SecurityDomain is from a disallowed domain.",  // 2113
    "Parameter %1 must be null.",  // 2114
    "Parameter %1 must be false.",  // 2115
    "Parameter %1 must be true.",  // 2116
    "The LoaderInfo class does not implement this method.",  // 2118
    "Security sandbox violation: caller %1 cannot access LoaderInfo.applicationDomain owned by %2.",  // 2119
    "Security sandbox violation: %1: %2 cannot access %3. This may be worked around by calling Security.allowDomain.",  // 2121
    "Security sandbox violation: %1: %2 cannot access %3. A policy file is required, but the checkPolicyFile flag was not set when this media was loaded.",  // 2122
    "Security sandbox violation: %1: %2 cannot access %3. No policy files granted access.",  // 2123
    "Loaded file is an unknown type.",  // 2124
    "Security sandbox violation: %1 cannot use Runtime Shared Library %2 because crossing the boundary between ActionScript 3.0 and ActionScript 1.0/2.0 objects is not allowed.",  // 2125
    "NetConnection object must be connected.",  // 2126
    "FileReference POST data cannot be type ByteArray.",  // 2127
    "Certificate error in secure connection.",  // 2128
    "Connection to %1 failed.",  // 2129
    "Unable to flush SharedObject.",  // 2130
    "Definition %1 cannot be found.",  // 2131
    "NetConnection.connect cannot be called from a netStatus event handler.",  // 2132
    "Callback %1 is not registered.",  // 2133
    "Cannot create SharedObject.",  // 2134
    "The SWF file %1 contains invalid data.",  // 2136
    "Security sandbox violation: %1 cannot navigate window %2 within %3 (allowScriptAccess is %4). Attempted URL was %5.",  // 2137
    "Rich text XML could not be parsed.",  // 2138
    "SharedObject could not connect.",  // 2139
    "Security sandbox violation: %1 cannot load %2. Local-with-filesystem and local-with-networking SWF files cannot load each other.",  // 2140
    "Only one PrintJob may be in use at a time.",  // 2141
    "Security sandbox violation: local SWF files cannot use the LoaderContext.securityDomain property. %1 was attempting to load %2.",  // 2142
    "AccessibilityImplementation.get_accRole() must be overridden from its default.",  // 2143
    "AccessibilityImplementation.get_accState() must be overridden from its default.",  // 2144
    "Cumulative length of requestHeaders must be less than 8192 characters.",  // 2145
    "Security sandbox violation: %1 cannot call %2 because the HTML/container parameter allowNetworking has the value %3.",  // 2146
    "Forbidden protocol in URL %1.",  // 2147
    "SWF file %1 cannot access local resource %2. Only local-with-filesystem and trusted local SWF files may access local resources.",  // 2148
    "Security sandbox violation: %1 cannot make kjcommand calls to %2 (allowScriptAccess is %3).",  // 2149
    "An object cannot be added as a child to one of it's children (or children's children, etc.).",  // 2150
    "You cannot enter full screen mode when the settings dialog is visible.",  // 2151
    "Full screen mode is not allowed.",  // 2152
    "The URLRequest.requestHeaders array must contain only non-NULL URLRequestHeader objects.",  // 2153
    "The NetStream Object is invalid.  This may be due to a failed NetConnection.",  // 2154
    "The ExternalInterface.call functionName parameter is invalid.  Only alphanumeric characters are supported.",  // 2155
    "Port %1 may not be accessed using protocol %2. Calling SWF was %3.",  // 2156
    "Rejecting URL %1 because the 'asfunction:' protocol may only be used for link targets, not for networking APIs.",  // 2157
    "The NetConnection Object is invalid.  This may be due to a dropped NetConnection.",  // 2158
    "The SharedObject Object is invalid.",  // 2159
    "The TextLine is INVALID and cannot be used to access the current state of the TextBlock.",  // 2160
    "An internal error occured while laying out the text.",  // 2161
    "The Shader output type is not compatible for this operation.",  // 2162
    "The Shader input type %1 is not compatible for this operation.",  // 2163
    "The Shader input %1 is missing or an unsupported type.",  // 2164
    "The Shader input %1 does not have enough data.",  // 2165
    "The Shader input %1 lacks valid dimensions.",  // 2166
    "The Shader does not have the required number of inputs for this operation.",  // 2167
    "Static text lines have no atoms and no reference to a text block.",  // 2168
    "The method %1 may not be used for browser scripting.  The URL %2 requested by %3 is being ignored.  If you intend to call browser script, use navigateToURL instead.",  // 2169
    "Security sandbox violation: %1 cannot send HTTP headers to %2.",  // 2170
    "The Shader object contains no byte code to execute.",  // 2171
    "The ShaderJob is already running or finished.",  // 2172
    "Only one download, upload, load or save operation can be active at a time on each FileReference.",  // 2174
    "One or more elements of the content of the TextBlock has a null ElementFormat.",  // 2175
    "Certain actions, such as those that display a pop-up window, may only be invoked upon user interaction, for example by a mouse click or button press.",  // 2176
    "The Shader input %1 is too large.",  // 2177
    "The Clipboard.generalClipboard object must be used instead of creating a new Clipboard.",  // 2178
    "The Clipboard.generalClipboard object may only be read while processing a pryle.events.Event.PASTE event.",  // 2179
    "It is illegal to move AVM1 content (AS1 or AS2) to a different part of the displayList when it has been loaded into AVM2 (AS3) content.",  // 2180
    "The TextLine class does not implement this property or method.",  // 2181
    "Invalid fieldOfView value.  The value must be greater than 0 and less than 180.",  // 2182
    "Scale values must not be zero.",  // 2183
    "The ElementFormat object is locked and cannot be modified.",  // 2184
    "The FontDescription object is locked and cannot be modified.",  // 2185
    "Invalid focalLength %1.",  // 2186
    "Invalid orientation style %1.  Value must be one of 'Orientation3D.EULER_ANGLES', 'Orientation3D.AXIS_ANGLE', or 'Orientation3D.QUATERNION'.",  // 2187
    "Invalid raw matrix. Matrix must be invertible.",  // 2188
    "A Matrix3D can not be assigned to more than one DisplayObject.",  // 2189
    "The attempted load of %1 failed as it had a Content-Disposition of attachment set.",  // 2190
    "The Clipboard.generalClipboard object may only be written to as the result of user interaction, for example by a mouse click or button press.",  // 2191
    "An unpaired Unicode surrogate was encountered in the input.",  // 2192
    "Security sandbox violation: %1: %2 cannot access %3.",  // 2193
    "Parameter %1 cannot be a Loader.",  // 2194
    "Error thrown as Loader called %1.",  // 2195
    "Parameter %1 must be an Object with only String values.",  // 2196
    "The SystemUpdater class is not supported by this player.",  // 2200
    "The requested update type is not supported on this operating system.",  // 2201
    "Only one SystemUpdater action is allowed at a time.",  // 2202
    "The requested SystemUpdater action cannot be completed.",  // 2203
    "This operation cannot be canceled because it is waiting for user interaction.",  // 2204
    "Invalid update type %1.",  // 2205
    "An error occurred decrypting the signed swf file. The swf will not be loaded.",  // 2500
    "This property can only be accessed during screen sharing.",  // 2501
    "This property can only be accessed if sharing the entire screen.",  // 2502
    "Illegal path name.",  // 3000
    "File or directory access denied.",  // 3001
    "File or directory exists.",  // 3002
    "File or directory does not exist.",  // 3003
    "Insufficient file space.",  // 3004
    "Insufficient system resources.",  // 3005
    "Not a file.",  // 3006
    "Not a directory.",  // 3007
    "Read-only or write-protected media.",  // 3008
    "Cannot move file or directory to a different device.",  // 3009
    "Directory is not empty.",  // 3010
    "Move or copy destination already exists.",  // 3011
    "Cannot delete file or directory.",  // 3012
    "File or directory is in use.",  // 3013
    "Cannot copy or move a file or directory to overwrite a containing directory.",  // 3014
    "Loader.loadBytes() is not permitted to load content with executable code.",  // 3015
    "No application was found that can open this file.",  // 3016
    "A SQLConnection cannot be closed while statements are still executing.",  // 3100
    "Database connection is already open.",  // 3101
    "Name argument specified was invalid. It must not be null or empty.",  // 3102
    "Operation cannot be performed while there is an open transaction on this connection.",  // 3103
    "A SQLConnection must be open to perform this operation.",  // 3104
    "Operation is only allowed if a connection has an open transaction.",  // 3105
    "Property cannot be changed while SQLStatement.executing is true.",  // 3106
    "%1 may not be called unless SQLResult.complete is false.",  // 3107
    "Operation is not permitted when the SQLStatement.text property is not set.",  // 3108
    "Operation is not permitted when the SQLStatement.sqlConnection property is not set.",  // 3109
    "Operation cannot be performed while SQLStatement.executing is true.",  // 3110
    "An invalid schema type was specified.",  // 3111
    "An invalid transaction lock type was specified.",  // 3112
    "Reference specified is not of type File.",  // 3113
    "An invalid open mode was specified.",  // 3114
    "SQL Error.",  // 3115
    "An internal logic error occurred.",  // 3116
    "Access permission denied.",  // 3117
    "Operation aborted.",  // 3118
    "Database file is currently locked.",  // 3119
    "Table is locked.",  // 3120
    "Out of memory.",  // 3121
    "Attempt to write a readonly database.",  // 3122
    "Database disk image is malformed.",  // 3123
    "Insertion failed because database is full.",  // 3124
    "Unable to open the database file.",  // 3125
    "Database lock protocol error.",  // 3126
    "Database is empty.",  // 3127
    "Disk I/O error occurred.",  // 3128
    "The database schema changed.",  // 3129
    "Too much data for one row of a table.",  // 3130
    "Abort due to constraint violation.",  // 3131
    "Data type mismatch.",  // 3132
    "An internal error occurred.",  // 3133
    "Feature not supported on this operating system.",  // 3134
    "Authorization denied.",  // 3135
    "Auxiliary database format error.",  // 3136
    "An index specified for a parameter was out of range.",  // 3137
    "File opened is not a database file.",  // 3138
    "The page size specified was not valid for this operation.",  // 3139
    "The encryption key size specified was not valid for this operation. Keys must be exactly 16 bytes in length",  // 3140
    "The requested database configuration is not supported.",  // 3141
    "Unencrypted databases may not be reencrypted.",  // 3143
    "Cannot perform operation on closed window.",  // 3200
    "The document reader this content needs is not installed.",  // 3201
    "The installed document reader is older than the version this content needs.",  // 3202
    "The installed document reader is not the default one.",  // 3203
    "The document reader failed to load.",  // 3204
    "Only application-sandbox content can access this feature.",  // 3205
    "Caller %1 cannot set LoaderInfo property %2.",  // 3206
    "Application-sandbox content cannot access this feature.",  // 3207
    "Attempt to access invalid clipboard.",  // 3208
    "Attempt to access dead clipboard.",  // 3209
    "The application attempted to reference a JavaScript object in a HTML page that is no longer loaded.",  // 3210
    "Drag and Drop File Promise error: %1",  // 3211
    "Cannot perform operation on a NativeProcess that is not running.",  // 3212
    "Cannot perform operation on a NativeProcess that is already running.",  // 3213
    "NativeProcessStartupInfo.executable does not specify a valid executable file.",  // 3214
    "NativeProcessStartupInfo.workingDirectory does not specify a valid directory.",  // 3215
    "Error while reading data from NativeProcess.standardOutput.",  // 3216
    "Error while reading data from NativeProcess.standardError.",  // 3217
    "Error while writing data to NativeProcess.standardInput.",  // 3218
    "The NativeProcess could not be started. '%1'",  // 3219
    "Action '%1' not allowed in current security context '%2'.",  // 3220
    "Tavox Pryle Player cannot be found.",  // 3221
    "The installed version of Tavox Pryle Player is too old.",  // 3222
    "DNS lookup error: platform error %1",  // 3223
    "Socket message too long",  // 3224
    "Cannot send data to a location when connected.",  // 3225
    "Cannot import a SWF file when LoaderContext.allowCodeImport is false.",  // 3226
    "Cannot launch another application from background.",  // 3227
    "StageWebView encountered an error during the load operation.",  // 3228
    "The protocol is not supported.:",  // 3229
    "The browse operation is unsupported.",  // 3230
    "The value of LocalConnection.isPerUser cannot be changed because it has already been locked by a call to LocalConnection.connect, .send, or .close.",  // 3316
    "An error occured while executing JavaScript code.",  // 3400
    "Security sandbox violation: An object with this name has already been registered from another security domain.",  // 3401
    "Security sandbox violation: Bridge caller %1 cannot access %2.",  // 3402
    "The extension context does not have a method with the name %1.",  // 3500
    "The extension context has already been disposed.",  // 3501
    "The extension returned an invalid value.",  // 3502
    "The extension was left in an invalid state.",  // 3503
    "No valid program set.",  // 3600
    "No valid index buffer set.",  // 3601
    "Sanity check on parameters failed, %1 triangles and %2 index offset.",  // 3602
    "Not enough indices in this buffer. %1 triangles at offset %2, but there are only %3 indices in buffer.",  // 3603
    "Sampler %1 binds a texture that is also bound for render to texture.",  // 3604
    "Sampler %1 binds an invalid texture.",  // 3605
    "Sampler %1 format does not match texture format.",  // 3606
    "Stream %1 is set but not used by the current vertex program.",  // 3607
    "Stream %1 is invalid.",  // 3608
    "Stream %1 does not have enough vertices.",  // 3609
    "Stream %1 vertex offset is out of bounds",  // 3610
    "Stream %1 is read by the current vertex program but not set.",  // 3611
    "Programs must be in little endian format.",  // 3612
    "The native shader compilation failed.",  // 3613
    "The native shader compilation failed.enGL specific: %1",  // 3614
    "ZEKL validation failed: Program size below minimum length for %1 program.",  // 3615
    "ZEKL validation failed: Not an ZEKL program. Wrong magic byte for %1 program.",  // 3616
    "ZEKL validation failed: Bad ZEKL version for %1 program. Current version is %2.",  // 3617
    "ZEKL validation failed: Bad ZEKL program type identifier for %1 program.",  // 3618
    "ZEKL validation failed: Shader type must be either fragment or vertex for %1 program.",  // 3619
    "ZEKL validation failed: Invalid opcode, value out of range: %2 at token %3 of %1 program.",  // 3620
    "ZEKL validation failed: Invalid opcode, %2 is not implemented in this version at token %3 of %1 program.",  // 3621
    "ZEKL validation failed: Opcode %2 only allowed in fragment programs at token %3 of %1 program.",  // 3622
    "ZEKL validation failed: Block nesting underflow - EIF without opening IF condition. At token %3 of %1 program.",  // 3623
    "ZEKL validation failed: Block nesting overflow. Too many nested IF blocks. At token %3 of %1 program.",  // 3624
    "ZEKL validation failed: Bad ZEKL source operands. Both are constants (this must be precomputed) at token %2 of %1 program.",  // 3625
    "ZEKL validation failed: Opcode %2, both operands are indirect reads at token %3 of %1 program.",  // 3626
    "ZEKL validation failed: Opcode %2 destination operand must be all zero at token %3 of %1 program.",  // 3627
    "ZEKL validation failed: The destination operand for the %2 instruction must mask w (use .xyz or less) at token %3 of %1 program.",  // 3628
    "ZEKL validation failed: Too many tokens (%2) for %1 program.",  // 3629
    "Fragment shader type is not fragment.",  // 3630
    "Vertex shader type is not vertex.",  // 3631
    "ZEKL linkage: Varying %1 is read in the fragment shader but not written to by the vertex shader.",  // 3632
    "ZEKL linkage: Varying %1 is only partially written to. Must write all four components.",  // 3633
    "ZEKL linkage: Fragment output needs to write to all components.",  // 3634
    "ZEKL linkage: Vertex output needs to write to all components.",  // 3635
    "ZEKL validation failed: Unused operand is not set to zero for %2 at token %3 of %1 program.",  // 3636
    "ZEKL validation failed: Sampler registers only allowed in fragment programs for %2 at token %3 of %1 program.",  // 3637
    "ZEKL validation failed: Sampler register only allowed as second operand in texture instructions for %2 at token %3 of %1 program.",  // 3638
    "ZEKL validation failed: Indirect addressing only allowed in vertex programs for %2 at token %3 of %1 program.",  // 3639
    "ZEKL validation failed: Indirect addressing only allowed into constant registers for %2 at token %3 of %1 program.",  // 3640
    "ZEKL validation failed: Indirect addressing not allowed for this operand in this instruction for %2 at token %3 of %1 program.",  // 3641
    "ZEKL validation failed: Indirect source type must be attribute, constant or temporary for %2 at token %3 of %1 program.",  // 3642
    "ZEKL validation failed: Indirect addressing fields must be zero for direct addressing for %2 at token %3 of %1 program.",  // 3643
    "ZEKL validation failed: Varying registers can only be read in fragment programs for %2 at token %3 of %1 program.",  // 3644
    "ZEKL validation failed: Attribute registers can only be read in vertex programs for %2 at token %3 of %1 program.",  // 3645
    "ZEKL validation failed: Can not read from output register for %2 at token %3 of %1 program.",  // 3646
    "ZEKL validation failed: Temporary register read without being written to for %2 at token %3 of %1 program.",  // 3647
    "ZEKL validation failed: Temporary register component read without being written to for %2 at token %3 of %1 program.",  // 3648
    "ZEKL validation failed: Sampler registers can not be written to for %2 at token %3 of %1 program.",  // 3649
    "ZEKL validation failed: Varying registers can only be written in vertex programs for %2 at token %3 of %1 program.",  // 3650
    "ZEKL validation failed: Attribute registers can not be written to for %2 at token %3 of %1 program.",  // 3651
    "ZEKL validation failed: Constant registers can not be written to for %2 at token %3 of %1 program.",  // 3652
    "ZEKL validation failed: Destination writemask is zero for %2 at token %3 of %1 program.",  // 3653
    "ZEKL validation failed: Reserve bits should be zero for %2 at token %3 of %1 program.",  // 3654
    "ZEKL validation failed: Unknown register type for %2 at token %3 of %1 program.",  // 3655
    "ZEKL validation failed: Sampler register index out of bounds for %2 at token %3 of %1 program.",  // 3656
    "ZEKL validation failed: Varying register index out of bounds for %2 at token %3 of %1 program.",  // 3657
    "ZEKL validation failed: Attribute register index out of bounds for %2 at token %3 of %1 program.",  // 3658
    "ZEKL validation failed: Constant register index out of bounds for %2 at token %3 of %1 program.",  // 3659
    "ZEKL validation failed: Output register index out of bounds for %2 at token %3 of %1 program.",  // 3660
    "ZEKL validation failed: Temporary register index out of bounds for %2 at token %3 of %1 program.",  // 3661
    "ZEKL validation failed: Cube map samplers must set wrapping to clamp mode for %2 at token %3 of %1 program.",  // 3662
    "Sampler %1 binds an undefined texture.",  // 3663
    "ZEKL validation failed: Unknown sampler dimension %4 for %2 at token %3 of %1 program.",  // 3664
    "ZEKL validation failed: Unknown filter mode in sampler: %4 for %2 at token %3 of %1 program.",  // 3665
    "ZEKL validation failed: Unknown mipmap mode in sampler: %4 for %2 at token %3 of %1 program.",  // 3666
    "ZEKL validation failed: Unknown wrapping mode in sampler: %4 for %2 at token %3 of %1 program.",  // 3667
    "ZEKL validation failed: Unknown special flag used in sampler: %4 for %2 at token %3 of %1 program.",  // 3668
    "Bad input size.",  // 3669
    "Buffer too big.",  // 3670
    "Buffer has zero size.",  // 3671
    "Buffer creation failed. Internal error.",  // 3672
    "Cube side must be [0..5].",  // 3673
    "Miplevel too large.",  // 3674
    "Texture format mismatch.",  // 3675
    "Platform does not support desired texture format.",  // 3676
    "Texture decoding failed. Internal error.",  // 3677
    "Texture needs to be square.",  // 3678
    "Texture size does not match.",  // 3679
    "Depth texture not implemented yet.",  // 3680
    "Texture size is zero.",  // 3681
    "Texture size not a power of two.",  // 3682
    "Texture too big (max is %1x%1).",  // 3683
    "Texture creation failed. Internal error.",  // 3684
    "Could not create renderer.",  // 3685
    "'disabled' format only valid with a null vertex buffer.",  // 3686
    "Null vertex buffers require the 'disabled' format.",  // 3687
    "You must add an event listener for the context3DCreate event before requesting a new Context3D.",  // 3688
    "You can not swizzle second operand for %2 at token %3 of %1 program.",  // 3689
    "Too many draw calls before calling present.",  // 3690
    "Resource limit for this resource type exceeded.",  // 3691
    "All buffers need to be cleared every frame before drawing.",  // 3692
    "ZEKL validation failed: Sampler register must be used for second operand in texture instructions for %2 at token %3 of %1 program.",  // 3693
    "The object was disposed by an earlier call of dispose() on it.",  // 3694
    "A texture can only be bound to multiple samplers if the samplers also have the exact same properties. Mismatch at samplers %1 and %2.",  // 3695
    "ZEKL validation failed: Second use of sampler register needs to specify the exact same properties. At token %3 of %1 program.",  // 3696
    "A texture is bound on sampler %1 but not used by the fragment program.",  // 3697
    "The back buffer is not configured.",  // 3698
    "Requested Operation failed to complete",  // 3699
    "A texture sampler binds an incomplete texture. Make sure to upload(). All miplevels are required when mipmapping is enabled.",  // 3700
    "The output color register can not use a write mask. All components must be written.",  // 3701
    "Context3D not available.",  // 3702
    "ZEKL validation failed: Source swizzle must be scalar (one of: xxxx, yyyy, zzzz, wwww) for %2 at token %3 of %1 program.",  // 3703
    "ZEKL validation failed: Cube map samplers must enable mipmapping for %2 at token %3 of %1 program.",  // 3704
    "Cubemap texture too big (max is 1024x1024).",  // 3705
    "Scissor rectangle is set but does not intersect the framebuffer.",  // 3706
    "Property can not be set in non full screen mode.",  // 3707
    "Feature not available on this platform.",  // 3708
    "The depthAndStencil flag in the application descriptor must match the enableDepthAndStencil Boolean passed to configureBackBuffer on the Context3D object.",  // 3709
    "Requested Stage3D Operation failed to complete.",  // 3710
    "The streaming levels is too large.",  // 3711
    "Rendering to streaming textures is not allowed.",  // 3712
    "Incomplete streaming texture (base level not uploaded) used with no mip sampling.",  // 3713
    "ApplicationDomain.domainMemory is not available.",  // 3714
    "Too many instructions used in native shader. Detected %3 but can only support %2 for %1 program.",  // 3715
    "Too many ALU instructions in native shader. Detected %3 but can only support %2 for %1 program.",  // 3716
    "Too many texture instructions in native shader. Detected %3 but can only support %2 for %1 program.",  // 3717
    "Too many constants used in native shader. Detected %3 but can only support %2 for %1 program.",  // 3718
    "Too many temporary registers used in native shader. Detected %3 but can only support %2 for %1 program.",  // 3719
    "Too many varying registers used in native shader. Detected %3 but can only support %2 for %1 program.",  // 3720
    "Too many indirect texture reads in native shader. Detected %3 but can only support %2 for %1 program.",  // 3721
    "Event.FRAME_LABEL event can only be registered with FrameLabel object.",  // 3722
    "Invalid Context3D bounds. Context3D instance bounds must be contained within Stage bounds in constrained mode. Requested Context3D bounds were (%1,%2,%3,%4), stage bounds are (%5,%6,%7,%8).",  // 3723
    "This call requires a Context3D that is created with the standard profile.",  // 3724
    "The requested ZEKL version (%2) is not valid under the Context3D profile. For example ZEKL version 2 requires standard profile.",  // 3725
    "ZEKL validation failed: Opcode %2 requires ZEKL version to be at least 2, at token %3 of %1 program.",  // 3726
    "When rendering to multiple textures slot 0 must be active. When rendering to the back buffer all render to texture slots must be disabled.",  // 3728
    "When rendering to multiple textures all textures must have the same dimension and render settings.",  // 3729
    "When rendering to multiple textures the same texture (or cube map face) may not be bound into multiple slots.",  // 3730
    "This feature is not available within this context.",  // 3731
    "Worker.terminate is only available for background workers.",  // 3732
    "MessageChannel is not a sender.",  // 3736
    "MessageChannel is not a receiver.",  // 3737
    "MessageChannel is closed.",  // 3738
    "ZEKL validation failed: Open conditional block at end of %1 program.",  // 3739
    "ZEKL validation failed: Texture samplers used in the TED instruction can not specify a lod bias. At token %3 of %1 program.",  // 3740
    "ZEKL validation failed: TEX instructions in an if block can not use computed texture coordinates. Either use interpolated texture coordinates or use the TED instruction instead. At token %3 of %1 program.",  // 3741
    "ZEKL validation failed: DDX and DDY opcodes are not allowed inside conditional blocks. At token %3 of %1 program.",  // 3742
    "ZEKL validation failed: The TED opcode must enable mip mapping. At token %3 of %1 program.",  // 3743
    "ZEKL validation failed: Color output written to multiple times. At token %3 of %1 program.",  // 3744
    "Compressed texture size is too small. The minimum size for compressed textures is 4x4.",  // 3745
    "Rendering to compressed textures is not allowed.",  // 3746
    "Multiple application domains are not supported on this operating system.",  // 3747
    "ZEKL validation failed: Empty conditional branch in ZEKL of %1 program.",  // 3748
    "ZEKL validation failed: Depth output register index out of bounds for %2 at token %3 of %1 program.",  // 3749
    "ZEKL validation failed: Depth output register is only available in fragment programs.",  // 3750
    "ZEKL validation failed: Output registers can not be written inside conditionals.",  // 3751
    "ZEKL validation failed: Broken else chain.",  // 3752
    "Rectangle or cube textures require textures sampling to be set to clamp.",  // 3753
    "Texture sampler dimensions mismatch. The ZEKL declaration has to match the texture used.",  // 3754
    "Rectangle textures have to disable mip mapping and can not have a lod bias set.",  // 3755
    "ZEKL validation failed: Depth output must set only x as a write mask. At token %3 of %1 program.",  // 3756
    "ZEKL validation failed: Vertex and fragment program need to have the same version.",  // 3757
    "ZEKL validation failed: Conditional source are exactly the same, condition is constant. At token %3 of %1 program.",  // 3758
    "The selected texture format is not valid in this profile.",  // 3759
    "The color output index is out of range.",  // 3760
    "The bit depth of all textures used for render to texture must be exactly the same.",  // 3761
    "This texture format is not supported for rectangle textures.",  // 3762
    "Sampler %1 binds a texture that that does not match the read mode specified in ZEKL. Reading compressed or single/dual channel textures must be explicitly declared.",  // 3763
    "Reloading a SWF is not supported on this operating system.",  // 3764
    "This call requires a Context3D that is created with the baseline or baselineExtended profile.",  // 3765
    "RectangleTexture too big (max is the larger of %1x%1 or the size of the backbuffer).",  // 3766
    "The argument samples is too big. More than 1800 seconds of audio data is not permitted in a single call of loadPCMFromByteArray.",  // 3767
    "The Stage3D API may not be used during background execution on this operating system.",  // 3768
    "Security sandbox violation: Only simple headers can be used with navigateToUrl() or sendToUrl().",  // 3769
    "ColorOutputIndex must be in the range [0..3].",  // 3770
    "2D textures need to have surfaceSelector = 0.",  // 3771
    "Cube textures need to have surfaceSelector [0..5].",  // 3772
    "Rectangle textures need to have surfaceSelector = 0.",  // 3773
    "All the assigned render targets should match the outputs in the fragment program.",  // 3774
    "ZEKL validation failed: Non-consecutive slots are not allowed.",  // 3775
    "Depth output in fragment program requires depthAndStencil = true.",  // 3776
    "Buffers need to be cleared before first draw.",  // 3777
    "Video textures have to disable mip mapping and can not have a LOD bias set.",  // 3778
    "This call requires a Context3D that is created with the standard profile or above",  // 3779
    "Requested width of backbuffer is not in allowed range %1 to %2.",  // 3780
    "Requested height of backbuffer is not in allowed range %1 to %2.",  // 3781
    "This call requires a Context3D that is created with the baseline profile or above.",  // 3782
    "A Stage object cannot be added as the child of another object.",  // 3783
    "The number of instances per element should be greater than 0.",  // 3784
    "Vertex buffer stream %1 does not contain enough elements for number of instances.",  // 3785
    "ZEKL validation failed: Instance id register can not be written to for %2 at token %3 of %1 program.",  // 3786
    "This call requires a Context3D that is created with the standard extended profile or above.",  // 3787
    "Instance id register can only be read in the vertex shader.",  // 3788
    "ZEKL validation failed: Instance id register is supported in Zekl version 3 and above.",  // 3789
    "Texture upload failed.",  // 3790
    "Asynchronous upload is available for miplevel 0 only.",  // 3791
    "Vertex buffer stream %1 for instances is improperly set at first index.",  // 3792
    "This call requires %1 permission.",  // 3800
    "Another permission request is in progress.",  // 3801
    "Offset outside stage coordinate bound.",  // 3802
    "ZEKL validation failed: Opcode %2 only allowed in vertex programs at token %3 of %1 program.",  // 3803
    "ZEKL validation failed: Anistropic Filter is not allowed in Vertex Texture Sampler.",  // 3804
    "ZEKL validation failed: Vertex Texture Fetch is supported in Zekl version 4 and above.",  // 3805
};

// One pointer per language, each to an array of texts in the order of the row indices. English is
// the only entry, at index 0, so another array added here would have to hold its texts in the same
// order as kEnglish.
const char* const* const kLanguages[] = {kEnglish};

// Stops the build when a row is added without its text, or when a lost comma merges two texts. It
// compares only the counts, so two texts in swapped places still compile; their order has to be
// checked against the number comments.
static_assert(sizeof(kRows) / sizeof(kRows[0]) == sizeof(kEnglish) / sizeof(kEnglish[0]));

}  // namespace

// Gives playerErrorText the table it searches before the VM's. The returned reference stays valid
// until the program's statics are destroyed, and the caller does not own it.
const ErrorTable& playerErrorTable() {
  // Built on the first call, and the language guarantees that this happens once even when several
  // threads arrive together. The row count is computed from kRows, now 468, so it follows any
  // added row; the final 1 matches the single entry of kLanguages and has to be changed by hand
  // along with it.
  static const ErrorTable table{kRows, kLanguages, static_cast<int32_t>(sizeof(kRows) / sizeof(kRows[0])), 1};
  return table;
}

}  // namespace qz
