// What the compiler's tables do not say of a name: its unit and what it does, one row per name
// (section and name are the key). System variables and axis qualifiers have their unit in the
// system-variable table (zmu/wire/sysvars.h); their rows here leave it empty. The test
// `compiler_reference` checks that every name the compiler knows has exactly one row here and that
// no row names something the compiler lacks; the pages are made from these rows by qplref.
#include "zmu/reference/reference.h"

namespace zmu::reference {

namespace {

using S = Section;
using H = Handling;

// Units used below: "axis unit" is the unit of an axis's positions in the system data (mm for
// parmake's data); "path unit" that of path positions (the axis unit, or inch after PU := 1);
// velocities are per second and accelerations per second squared while TU is 0.
constexpr Description kDescriptions[] = {
    // ---- Statements that compile to one instruction ----
    {S::Statement, "ABORT", "",
     "Ends the program at once, like reaching `END.`; a continue does not resume it."},
    {S::Statement, "ACCSTOP", "",
     "Cuts the ramp of the jog in work (`JR`, `JA`, `JS`) on each listed axis while jerk "
     "limitation is on (`MODEREG` bit 0x2): the axis speeds up no further and the jog ends at the "
     "velocity reached, its remaining distance dropped. Axes with another move, or without jerk "
     "limitation, go on unchanged."},
    {S::Statement, "ACCSTOPW", "", "`ACCSTOP`, then waits until the cut jogs have ended."},
    {S::Statement, "CL", "",
     "Closes the position loops of the listed axes: they follow their desired position (axis "
     "status bit 0x2000). Motion of an axis with an open loop does not run."},
    {S::Statement, "CLV", "",
     "Closes the position loops like `CL`, keeping the velocity an axis has (for an axis that "
     "moves while its loop is open)."},
    {S::Statement, "CONTCNCT", "",
     "Continues task n (0 to 3) after a stop (`STOP`, `STOPCNCT`, the host's stop, a DIN "
     "hand-over); nothing while the task has an error. The task being compiled is refused (error "
     "1510)."},
    {S::Statement, "DISEV", "",
     "Disables the event named (see Events): its handler no longer runs."},
    {S::Statement, "ENEV", "",
     "Enables the event named: when it occurs, the task runs the procedure of that name and "
     "returns. Needs that procedure."},
    {S::Statement, "JA", "",
     "Jog to an absolute target per axis, each axis on its own with its jog acceleration `jac`, "
     "velocity `jvl` and end velocity `jtvl`; the axis's queued elements are given up. Goes on at "
     "once."},
    {S::Statement, "JAW", "", "`JA`, waiting until the axes have arrived."},
    {S::Statement, "JHI", "",
     "Home search to the encoder's index pulse: each axis moves by at most the distance given, at "
     "`hac` and `hvl`, and stops at the index."},
    {S::Statement, "JHIW", "", "`JHI`, waiting for the end."},
    {S::Statement, "JHL", "",
     "Home search to the left: the axes run at `hvl` (acceleration `hac`) until their home switch "
     "ends the move."},
    {S::Statement, "JHLW", "", "`JHL`, waiting for the end."},
    {S::Statement, "JHR", "", "Home search to the right, as `JHL`."},
    {S::Statement, "JHRW", "", "`JHR`, waiting for the end."},
    {S::Statement, "JR", "", "Jog by a distance per axis (relative), as `JA`."},
    {S::Statement, "JRW", "", "`JR`, waiting for the end."},
    {S::Statement, "JS", "",
     "Jog stop: each listed axis gives up its queued elements and brakes at its stop deceleration "
     "`sdec`."},
    {S::Statement, "JSW", "", "`JS`, waiting until the axes stand."},
    {S::Statement, "LPRS", "",
     "Starts a position recording of the listed axes from `LST` to `LET` (in the time unit `TU`), "
     "1000 values each; the host reads it back. `LPR(A1)` does the same for one axis."},
    {S::Statement, "MCA", "",
     "Circle in the plane of the first two axes about the absolute centre given by their values, "
     "by the angle `PHI` in degrees (positive: counter-clockwise), at the path velocity `TRVL` and "
     "acceleration `TRAC`; the centre is stored in `DTCA1` and `DTCA2`."},
    {S::Statement, "MCA3D", "",
     "Circle in space about the absolute centre given by the three axes' values, around the normal "
     "(`PN1`, `PN2`, `PN3`) by the angle `PHI` in degrees, at `TRVL` and `TRAC`."},
    {S::Statement, "MCA3DW", "", "`MCA3D`, waiting for the end."},
    {S::Statement, "MCAW", "", "`MCA`, waiting for the end."},
    {S::Statement, "MCR", "", "Circle as `MCA`, the centre given relative to where the axes are."},
    {S::Statement, "MCR3D", "",
     "Circle in space as `MCA3D`, the centre relative to where the axes are."},
    {S::Statement, "MCR3DW", "", "`MCR3D`, waiting for the end."},
    {S::Statement, "MCRW", "", "`MCR`, waiting for the end."},
    {S::Statement, "MHA", "",
     "Helix: the first two axes turn on a circle (centre and angle as for `MCA`) while the other "
     "listed axes move along in a line to their absolute targets."},
    {S::Statement, "MHAW", "", "`MHA`, waiting for the end."},
    {S::Statement, "MHR", "", "Helix as `MHA`, the values relative to where the axes are."},
    {S::Statement, "MHRW", "", "`MHR`, waiting for the end."},
    {S::Statement, "MLA", "",
     "Straight line of the listed axes to absolute targets at the path velocity `TRVL`, "
     "acceleration `TRAC` (and jerk `TRJERK`), ending at the path end velocity `TRTVL`. Goes on at "
     "once; a next move of the same axes takes over from where they are then."},
    {S::Statement, "MLAW", "", "`MLA`, waiting until the line has ended."},
    {S::Statement, "MLR", "",
     "Straight line as `MLA`, each value a distance from where the axis is."},
    {S::Statement, "MLRW", "", "`MLR`, waiting until the line has ended."},
    {S::Statement, "MS", "",
     "Stops the move in work on the listed axes: their queued elements are given up and each "
     "brakes from where it is."},
    {S::Statement, "MSW", "", "`MS`, waiting until the axes stand."},
    {S::Statement, "OL", "",
     "Opens the position loops of the listed axes (the drive output goes to 0)."},
    {S::Statement, "RA", "",
     "Resets the listed axes: their outputs go to the defaults, the axis controller starts afresh "
     "as at start-up (queued moves dropped) and the position is set to 0."},
    {S::Statement, "RESETCNCT", "",
     "Resets task n: it stops, its error is cleared and its program stands at its first "
     "instruction (its run ends)."},
    {S::Statement, "RPTODP", "",
     "Takes each listed axis's real position as its desired position (the set-point jumps to where "
     "the axis is)."},
    {S::Statement, "RS", "",
     "Resets the whole motion system: every axis is reset, every task's run ends and the path "
     "values go back to a fresh controller's."},
    {S::Statement, "SDELS", "", "Deletes the queued elements in the spoolers of the listed axes."},
    {S::Statement, "SHP", "",
     "Sets the home position: each listed axis's present position becomes the value given (plus "
     "the axis's home offset of the system data); no motion."},
    {S::Statement, "SMCA", "",
     "Queues a circle like `MCA` behind the axes' queued elements without starting it; `SSMS` "
     "starts the chain, which runs with look-ahead."},
    {S::Statement, "SMCA3D", "", "Queues a circle in space like `MCA3D`."},
    {S::Statement, "SMCR", "", "Queues a circle like `MCR`."},
    {S::Statement, "SMCR3D", "", "Queues a circle in space like `MCR3D`."},
    {S::Statement, "SMHA", "", "Queues a helix like `MHA`."},
    {S::Statement, "SMHR", "", "Queues a helix like `MHR`."},
    {S::Statement, "SMLA", "",
     "Queues a line like `MLA` (chained: consecutive lines pass their corners without stopping as "
     "the look-ahead allows)."},
    {S::Statement, "SMLR", "", "Queues a line like `MLR`."},
    {S::Statement, "SMSA", "",
     "Queues a line to absolute targets as a segment of a spline sequence (with "
     "`splineblocksize`), started by `SSMS`."},
    {S::Statement, "SMSR", "", "Queues a spline-sequence line as `SMSA`, relative."},
    {S::Statement, "SSF", "",
     "Queues a spooler special function on each listed axis, executed when the axis's spooler "
     "reaches it: the function is the code in `SSFP`, the axis's value its argument. Codes: 0 to "
     "999 `CI[code] := value`, 20000 to 20999 `CD[code - 20000] := value`, 10000 to 10999 and "
     "11000 to 11999 set and clear bits of `CI[code - 10000]` or `CI[code - 11000]`, 1000 stop the "
     "spooler, 1001 and 1002 set and clear output bits (`digo`), 1003 wait value × 64 µs, 2001 end "
     "the queued chain at rest (no element). `SSFP := 1001; SSF(A1 := 4);` switches output 3 on "
     "when A1's queued moves get there."},
    {S::Statement, "SSMS", "",
     "Starts the spoolers of the listed axes: their queued elements run."},
    {S::Statement, "SSMSIW", "",
     "Starts the spoolers of the axes in `AXSEL` and waits until they have run empty."},
    {S::Statement, "SSMSR", "",
     "Replays: each listed axis whose spooler is empty is rewound to the sequence its last start "
     "began, which runs again (see `compiler/README.md`, \"What a replay replays\")."},
    {S::Statement, "SSMSRW", "", "`SSMSR`, waiting for the end."},
    {S::Statement, "SSMSW", "", "`SSMS`, waiting until the queued moves have ended."},
    {S::Statement, "SSTPS", "",
     "Stops the spoolers of the listed axes; the queued elements stay, and `SSMS` goes on with "
     "them."},
    {S::Statement, "SSTVL", "",
     "Sets the end velocity of the last queued chained element of the listed axes to `TRTVL` and "
     "plans the chain anew backwards (a chain then ends moving, or at rest with 0)."},
    {S::Statement, "STARTCNCT", "",
     "Starts task n (0 to 3) with its program from the beginning, as a new run."},
    {S::Statement, "STEPCNCT", "", "Single-steps task n: it runs one source line and stops."},
    {S::Statement, "STOP", "",
     "Stops this task; a continue (`CONTCNCT`, the host's continue) goes on after the statement. "
     "Its run, values and queued moves stay."},
    {S::Statement, "STOPCNCT", "", "Stops task n as the host's stop does; moves in work run on."},
    {S::Statement, "STOPTOSS", "",
     "For task n stopped without an error: starts the queued elements of its run on the axes in "
     "`AXSEL` as its own start; the task waits in state 2. Other tasks are left as they are."},
    {S::Statement, "SZPA", "",
     "Sets each listed axis's zero offset to the value given: positions count from it until it is "
     "cleared (`SZPA(A1 := 0)`, DIN `G53`)."},
    {S::Statement, "SZPR", "", "Adds the value given to each listed axis's zero offset."},
    {S::Statement, "UF", "",
     "Takes the loop parameters anew after a program changed them (`A1.kp := 9.0; UF(A1);`)."},
    {S::Statement, "UTROVR", "",
     "Takes the path override `TROVR` for the moves of the listed axes, ramped over `TROVRST` "
     "seconds."},

    // ---- Other keywords ----
    {S::Keyword, "AND", "",
     "Operator: logical AND of BOOLEAN values, bitwise AND of INTEGER values (`6 AND 3` is 2)."},
    {S::Keyword, "AT", "",
     "In a declaration: places a variable on a field-bus object (`x: DOUBLE AT %QR 600.1.3.0;`); "
     "reading and writing it access the object."},
    {S::Keyword, "AXIS", "",
     "Type of a variable or parameter that holds an axis number; also the conversion `AXIS(e)`. "
     "Axis names of the system data are predeclared."},
    {S::Keyword, "BEGIN", "",
     "Starts a compound statement or the statements of a block; closed by `END`."},
    {S::Keyword, "BOOLEAN", "", "Type (TRUE, FALSE) and conversion `BOOLEAN(e)`."},
    {S::Keyword, "CHAR", "", "Conversion word `CHAR(e)`; there are no string variables."},
    {S::Keyword, "CONST", "", "Declares constants: `CONST n = 10;`."},
    {S::Keyword, "DEFINE", "", "Compiler directive `{$DEFINE}`: accepted, no effect."},
    {S::Keyword, "DINEND", "",
     "Compiler directive `{$DINEND}`: ends a DIN 66025 section of a QPL source."},
    {S::Keyword, "DINSTART", "",
     "Compiler directive `{$DINSTART}`: DIN 66025 blocks follow, up to `{$DINEND}`."},
    {S::Keyword, "DO", "", "Part of `WHILE ... DO` and `FOR ... DO`."},
    {S::Keyword, "DOUBLE", "",
     "Type (64-bit real) and conversion `DOUBLE(e)`: `DOUBLE(i)` where an INTEGER must take part "
     "in DOUBLE arithmetic."},
    {S::Keyword, "DOWNTO", "", "`FOR i := 10 DOWNTO 1 DO ...`: counts down."},
    {S::Keyword, "ELSE", "",
     "`IF c THEN s1; ELSE s2;`: the statement before `ELSE` ends with `;` as every simple "
     "statement does (without it: error 85 \";\" expected!); after `END` the `;` may be left out. "
     "An `ELSE` belongs to the nearest `IF`."},
    {S::Keyword, "END", "",
     "Ends a compound statement or block; `END.` ends the program (the task stops, its run ends)."},
    {S::Keyword, "FOR", "",
     "`FOR i := a TO b DO s;`: i an INTEGER variable; the limit is evaluated before every pass, "
     "and i holds b + 1 after the loop."},
    {S::Keyword, "FORWARD", "",
     "`PROCEDURE p(x: INTEGER); FORWARD;`: declares a procedure that is defined later."},
    {S::Keyword, "FULLSYSTEM", "",
     "Compiler directive `{$FULLSYSTEM}`: the compile takes 26 axes whatever the system data "
     "says."},
    {S::Keyword, "FUNCTION", "",
     "Declares a function: `FUNCTION f(x: DOUBLE): DOUBLE;` with a body that assigns the result to "
     "`f`."},
    {S::Keyword, "GOTO", "",
     "`GOTO l;` to a label of the same block declared with `LABEL` and placed as `l: statement`."},
    {S::Keyword, "IF", "",
     "`IF condition THEN statement [ELSE statement]`; the condition must be BOOLEAN."},
    {S::Keyword, "INT64", "",
     "Type: a 64-bit integer only for field-bus variables (`AT`); elsewhere an INTEGER. Read only "
     "through `DOUBLE(...)`."},
    {S::Keyword, "INTEGER", "",
     "Type (32-bit integer) and conversion `INTEGER(e)` (truncates a DOUBLE)."},
    {S::Keyword, "LABEL", "", "Declares labels for `GOTO`: `LABEL l1, l2;`."},
    {S::Keyword, "LPR", "", "`LPR(A1)`: starts a position recording of one axis (see `LPRS`)."},
    {S::Keyword, "MOD", "",
     "Operator: remainder of INTEGER division (`7 MOD 2` is 1). `/` of two INTEGER values is their "
     "quotient; QPL has no `DIV`."},
    {S::Keyword, "MODULE", "", "Optional heading `MODULE name;` before the declarations."},
    {S::Keyword, "NOT", "",
     "Operator: logical NOT of a BOOLEAN, bitwise complement of an INTEGER."},
    {S::Keyword, "OR", "", "Operator: logical OR of BOOLEAN values, bitwise OR of INTEGER values."},
    {S::Keyword, "PROCEDURE", "",
     "Declares a procedure: `PROCEDURE p(a: INTEGER; b: DOUBLE); ... BEGIN ... END;`. A procedure "
     "named like an event is its handler."},
    {S::Keyword, "PTR", "",
     "`PTR(e)`: marks the value as an object handle for the next field-bus write (the handle of "
     "the last object read becomes its sub-index)."},
    {S::Keyword, "REPEAT", "",
     "`REPEAT statements UNTIL condition;`: runs the statements until the condition is true (at "
     "least once)."},
    {S::Keyword, "SHL", "", "Operator: shift an INTEGER left (`1 SHL 4` is 16)."},
    {S::Keyword, "SHR", "", "Operator: shift an INTEGER right."},
    {S::Keyword, "SINGLE", "", "Type (32-bit real) and conversion `SINGLE(e)`."},
    {S::Keyword, "SSMSLocW", "",
     "Statement `SSMSLocW;`: ends the queued chain at rest (`SSFP` := 2001 and a spline start), "
     "starts the spoolers of the interpolation axes and waits for their end."},
    {S::Keyword, "TASK", "",
     "Compiler directive `{$TASK n}`: the file is made for task n (0 to 3)."},
    {S::Keyword, "THEN", "", "Part of `IF ... THEN`."},
    {S::Keyword, "TIMER", "",
     "Type of a variable that holds a task-timer count (64 µs units; `t := CLOCK + 15625;` is one "
     "second from now); conversion `TIMER(e)`."},
    {S::Keyword, "TO", "", "`FOR i := 1 TO 10 DO ...`: counts up."},
    {S::Keyword, "UNTIL", "", "Ends a `REPEAT` loop."},
    {S::Keyword, "VAR", "",
     "Declares variables: `VAR i, j: INTEGER; d: DOUBLE;` (no arrays, no records, no strings)."},
    {S::Keyword, "WHILE", "", "`WHILE condition DO statement;`."},
    {S::Keyword, "WRITE", "",
     "`WRITE('text', i, d);`: appends texts and values to the task's text buffer, which the host "
     "reads (`gettskstr`; `run_task` prints it). The buffer outlives the run: end a message with "
     "`WRITELN`."},
    {S::Keyword, "WRITECB", "",
     "`WRITECB('text');`: writes text into the task's common buffer (read by the host)."},
    {S::Keyword, "WRITELN", "",
     "`WRITELN('text', ...)`: as `WRITE`, then completes the line: the next text starts the buffer "
     "anew."},
    {S::Keyword, "XOR", "", "Operator: exclusive OR of BOOLEAN or INTEGER values."},

    // ---- Predefined functions and procedures ----
    {S::Builtin, "SQR", "", "Square."},
    {S::Builtin, "SQRT", "", "Square root."},
    {S::Builtin, "ABS", "", "Absolute value (of a DOUBLE; convert an INTEGER with `DOUBLE`)."},
    {S::Builtin, "EXP", "", "e to the power of x."},
    {S::Builtin, "LN", "", "Natural logarithm."},
    {S::Builtin, "SIN", "radian", "Sine."},
    {S::Builtin, "COS", "radian", "Cosine."},
    {S::Builtin, "TAN", "radian", "Tangent."},
    {S::Builtin, "SINH", "", "Hyperbolic sine."},
    {S::Builtin, "COSH", "", "Hyperbolic cosine."},
    {S::Builtin, "TANH", "", "Hyperbolic tangent."},
    {S::Builtin, "ASIN", "radian", "Arc sine."},
    {S::Builtin, "ACOS", "radian", "Arc cosine."},
    {S::Builtin, "ATAN", "radian", "Arc tangent."},
    {S::Builtin, "POWER", "", "`POWER(x, y)`: x to the power of y."},
    {S::Builtin, "RDCBI", "byte offset",
     "Reads the INTEGER at the byte offset of the task's common buffer (a multiple of 4 within the "
     "buffer, else task error 2048)."},
    {S::Builtin, "RDCBS", "byte offset", "Reads a SINGLE from the common buffer."},
    {S::Builtin, "RDCBD", "byte offset",
     "Reads a DOUBLE from the common buffer (offset a multiple of 8)."},
    {S::Builtin, "WRCBI", "byte offset",
     "`WRCBI(offset, value)`: writes an INTEGER into the common buffer, which the host reads."},
    {S::Builtin, "WRCBS", "byte offset", "Writes a SINGLE into the common buffer."},
    {S::Builtin, "WRCBD", "byte offset", "Writes a DOUBLE into the common buffer."},
    {S::Builtin, "WT", "64 µs",
     "`WT(n)`: waits n task-timer units: `WT(1000)` waits 64 ms, `WT(15625)` one second."},
    {S::Builtin, "AZO", "",
     "`AZO(n)`: zero offset n (0 to 4) of each axis's system data becomes its position offset; 5 "
     "or -1 clears it (DIN `G54` to `G58` are `AZO(0)` to `AZO(4)`)."},

    // ---- Events ----
    {S::Event, "EVTOASM", "",
     "An axis's drive module reports a fault (axis status bit 0x1); ZMU-9 family."},
    {S::Event, "EVTOKVU", "", "The same event; the ZMU-7 family knows it by this name only."},
    {S::Event, "EVEO", "", "Emergency-off input active."},
    {S::Event, "EVDNR", "", "Drive not ready."},
    {S::Event, "EVLSH", "", "A hardware limit switch was reached."},
    {S::Event, "EVLSS", "", "A software limit was reached."},
    {S::Event, "EVMPE", "", "Maximum position error exceeded (following error above `mpe`)."},
    {S::Event, "EVUI", "", "User-interrupt input active."},
    {S::Event, "EVIBS", "",
     "Field-bus error (Interbus); event 7 is shared by the bus errors below."},
    {S::Event, "EVCAN", "", "CAN bus error."},
    {S::Event, "EVENDAT", "", "EnDat encoder error."},
    {S::Event, "EVEC", "", "EtherCAT error."},
    {S::Event, "EVSSI", "", "SSI encoder error."},
    {S::Event, "EVBUSERR", "", "Bus error."},

    // ---- System variables ----
    {S::SystemVariable, "TRAC", "",
     "Path acceleration of lines, circles and helices. 0 on a fresh controller: a path move then "
     "is refused (\"vl or ac is Zero!\"). Stays as written."},
    {S::SystemVariable, "TRVL", "", "Path velocity (DIN `F`). Stays as written."},
    {S::SystemVariable, "TRTVL", "",
     "Path end velocity: a line or circle ends moving at it (chains pass on). Goes back to its "
     "earlier value when the last run that holds it ends (DIN `F` and `FF` write it)."},
    {S::SystemVariable, "PHI", "", "Angle of the circle statements (positive: counter-clockwise)."},
    {S::SystemVariable, "DTCA1", "",
     "Circle centre, first coordinate: set by `MCA`/`MCR` from their values; DIN `I`."},
    {S::SystemVariable, "DTCA2", "", "Circle centre, second coordinate; DIN `J`."},
    {S::SystemVariable, "DTCA3", "",
     "Circle centre, third coordinate (circles in space); DIN `K`."},
    {S::SystemVariable, "PN1", "",
     "Normal vector of a circle in space (`MCA3D`), first coordinate."},
    {S::SystemVariable, "PN2", "", "Normal vector, second coordinate."},
    {S::SystemVariable, "PN3", "", "Normal vector, third coordinate."},
    {S::SystemVariable, "TROVR", "", "Path override (1.0 = 100 %), taken by `UTROVR`."},
    {S::SystemVariable, "LST", "",
     "Start time of a position recording (`LPR`, `LPRS`), 0 at start-up."},
    {S::SystemVariable, "LET", "", "End time of a position recording, 1.0 at start-up."},
    {S::SystemVariable, "PU", "",
     "Length unit of path positions and velocities: 0 the axis unit (mm), 1 inch; writing it sets "
     "the unit of path accelerations too (DIN `G70`, `G71`). Stays as written."},
    {S::SystemVariable, "TU", "",
     "Time unit of path velocities and accelerations: 0 second (a fresh controller's), 1 minute "
     "(DIN `G94`), 2 sample; `TRVL` and `TRAC` already written are read in the new unit. Stays at "
     "a program's end until written again."},
    {S::SystemVariable, "NOA", "", "Number of axes of the controller."},
    {S::SystemVariable, "SSFP", "", "Function code of the next `SSF` statement (see `SSF`)."},
    {S::SystemVariable, "OSVERSION", "",
     "Build number of the controller software (260000 for 2.6.0.000)."},
    {S::SystemVariable, "MODEREG", "",
     "Path mode bits: 0x2 jerk limitation, 0x8000 stops with the path deceleration, 0x4000 "
     "program-line index checks, 0x1000000 positions frozen (simulation), 0x800 a system reset."},
    {S::SystemVariable, "AXSEL", "",
     "Axis selection, bit n for axis n + 1: the axes `STOPTOSS` and `SSMSIW` act on; a DIN "
     "hand-over puts the axes of its block here for the handler."},
    {S::SystemVariable, "NFRAX", "", "Axes that move along with a path without belonging to it."},
    {S::SystemVariable, "ERRORREG", "",
     "Error flags: 0x4 unit, 0x10 spooler overrun, 0x200 command or object refused, 0x400 "
     "special-function precondition, 0x1000 or 0x2000 profile data, 0x4000 output limit, 0x20000 "
     "look-ahead overrun, 0x40000 serial bus, 0x80000 sync stop, 0x200000 sync time-out. Stays "
     "until written (`ERRORREG := 0;`)."},
    {S::SystemVariable, "splineblocksize", "",
     "Spline block size of the spline sequences (`SMSA`, `SMSR`)."},
    {S::SystemVariable, "EXPANDSAMPLETIME", "", "Sample time expansion factor."},
    {S::SystemVariable, "RADIUS", "",
     "A plain variable (DIN `R`): no move reads it. A `G02`/`G03` block takes its centre from `I` "
     "and `J`, never from `R`."},
    {S::SystemVariable, "NUMPARAM", "",
     "Number of values or axes a DIN hand-over passed to the handler in task 0."},
    {S::SystemVariable, "BOARDTYPE", "", "Model code of the board (32: ZMU-7100)."},
    {S::SystemVariable, "TRJERK", "", "Path jerk."},
    {S::SystemVariable, "pir", "",
     "Kind of the path segment in work (the upper half of `TRJERK`'s word)."},
    {S::SystemVariable, "dtv0", "", "Commanded path velocity of the segment in work."},
    {S::SystemVariable, "dtv1", "", "Largest velocity of the segment in work."},
    {S::SystemVariable, "TROVRST", "", "Ramp time of a path override change (`UTROVR`)."},
    {S::SystemVariable, "CUTVELCFG", "",
     "Cut-direction and cut-velocity configuration (DIN `G94` writes 0). Stays as written."},
    {S::SystemVariable, "IPOLMODE", "",
     "Interpolation mode of the DIN motion forms: interpolation axes, absolute (G90) or relative "
     "(G91), plane choice."},
    {S::SystemVariable, "SHORTPROFILE", "",
     "Segments shorter than this are short segments for the look-ahead (5.0 at start-up)."},

    // ---- Other predefined variables and constants ----
    {S::Predefined, "CLOCK", "64 µs",
     "The task timer: `t := CLOCK + 15625;` is one second from now."},
    {S::Predefined, "SCNTR", "sample", "The sample counter of the controller."},
    {S::Predefined, "LEDRD", "", "The red LED of the board (TRUE on)."},
    {S::Predefined, "LEDYL", "", "The yellow LED."},
    {S::Predefined, "LEDGN", "", "The green LED."},
    {S::Predefined, "IRQPC", "", "The interrupt line to the host."},
    {S::Predefined, "TRUE", "", "BOOLEAN true."},
    {S::Predefined, "FALSE", "", "BOOLEAN false."},
    {S::Predefined, "CI", "",
     "`CI[e]`: the INTEGER user variables 0 to 999 (100 on the ZMU-7T and ZMU-9), shared by the "
     "four tasks and the host (`rdci`, `wrci`); an index above 999 is task error 1024."},
    {S::Predefined, "CD", "", "`CD[e]`: the DOUBLE user variables, as `CI`."},
    {S::Predefined, "SysVarInt", "",
     "`SysVarInt[i]`: system integers by index: read 0 `OSVERSION`, 1 waits the delay written to "
     "index 1 (samples) and gives the sample counter, 2 the longest sample period; write 0 a free "
     "word."},
    {S::Predefined, "SysVarDbl", "", "`SysVarDbl[0]`: a free DOUBLE for programs and host."},

    // ---- Axis qualifiers ----
    {S::Qualifier, "an", "", "The axis's number (0 for the first axis)."},
    {S::Qualifier, "rp", "",
     "Real position (from the encoder). A write sets the real position to the value (no motion)."},
    {S::Qualifier, "aux", "", "Position of the auxiliary encoder, raw."},
    {S::Qualifier, "dp", "",
     "Desired position (set-point). A write shifts all set-points by the difference."},
    {S::Qualifier, "dvoffset", "", "Rate at which `dpoffset` is approached."},
    {S::Qualifier, "tp", "", "Target position of the move in work."},
    {S::Qualifier, "ptp", "", "End position of the queued moves."},
    {S::Qualifier, "dv", "", "Desired velocity."},
    {S::Qualifier, "rv", "", "Real velocity."},
    {S::Qualifier, "poserr", "", "Following error (desired minus real position)."},
    {S::Qualifier, "jac", "",
     "Jog acceleration of `JA`, `JR`, `G00` (from the system data). A negative write sets only the "
     "jog deceleration."},
    {S::Qualifier, "jerkrel", "", "Relative jerk (0 to 1)."},
    {S::Qualifier, "jerk", "", "Jerk of the axis's moves."},
    {S::Qualifier, "jvl", "", "Jog velocity of `JA`, `JR`, `G00`."},
    {S::Qualifier, "jtvl", "",
     "Jog end velocity: a jog ends moving at it. Goes back to the system data's value (or the "
     "host's `wrjtvl`) when the last run that holds it ends."},
    {S::Qualifier, "hac", "", "Home-search acceleration (`JHL`, `JHR`, `JHI`)."},
    {S::Qualifier, "hvl", "", "Home-search velocity."},
    {S::Qualifier, "jovr", "", "Jog override (1.0 = 100 %)."},
    {S::Qualifier, "sll", "", "Left software limit."},
    {S::Qualifier, "slr", "", "Right software limit."},
    {S::Qualifier, "ipw", "", "In-position window (axis status bit 0x4000)."},
    {S::Qualifier, "mpe", "",
     "Maximum position error: a larger following error stops the axis (event `EVMPE`)."},
    {S::Qualifier, "sdec", "", "Stop deceleration (`JS`, limit switches)."},
    {S::Qualifier, "gf", "", "Gear factor of the axis."},
    {S::Qualifier, "slsp", "",
     "Encoder slits (or step pulses) per unit of the system data; must be positive."},
    {S::Qualifier, "lp", "",
     "Latched position: the real position taken at the rising edge of a latch input (an input "
     "whose special function in the system data is latch, LP) or at the encoder's probe input; "
     "axis status bit 0x10000 tells that it was taken. A write sets it."},
    {S::Qualifier, "mdvel", "", "Largest velocity jump of the axis allowed at a path corner."},
    {S::Qualifier, "vberror", "", "Corner smoothing distance of the path."},
    {S::Qualifier, "gfaux", "", "Gear factor of the auxiliary encoder."},
    {S::Qualifier, "dpoffset", "",
     "Offset added to the desired position, approached at `dvoffset`."},
    {S::Qualifier, "backlash", "", "Backlash compensation."},
    {S::Qualifier, "effradius", "", "Effective radius of a rotary axis in a path."},
    {S::Qualifier, "maxvel", "", "Largest axis velocity in path moves."},
    {S::Qualifier, "maxacc", "", "Largest axis acceleration in path moves."},
    {S::Qualifier, "pprev", "",
     "Encoder increments per revolution (0 unless the system data gives slits per revolution)."},
    {S::Qualifier, "zerooffset", "", "Zero offset of the axis (`SZPA`, DIN `G92`, `G54`...)."},
    {S::Qualifier, "ain0", "", "Analog input 0 of the axis, raw."},
    {S::Qualifier, "ain1", "", "Analog input 1, raw."},
    {S::Qualifier, "ain2", "", "Analog input 2, raw."},
    {S::Qualifier, "ain3", "", "Analog input 3, raw."},
    {S::Qualifier, "gcr", "",
     "Gear coupling register: 1 couples the axis as gear master with its desired position, 2 with "
     "its real position, 0 uncouples, -1 hands the collected offset to the slaves."},
    {S::Qualifier, "specfunc", "", "Special-function word of the axis."},
    {S::Qualifier, "cflags", "", "Controller flag word of the axis."},
    {S::Qualifier, "mcis", "", "Number of path segments queued in the axis's spooler."},
    {S::Qualifier, "kp", "", "Proportional gain of the position loop; takes effect after `UF`."},
    {S::Qualifier, "ki", "", "Integral gain; after `UF`."},
    {S::Qualifier, "kd", "", "Derivative gain; after `UF`."},
    {S::Qualifier, "kpl", "", "Derivative filter; after `UF`."},
    {S::Qualifier, "kfca", "", "Acceleration feed-forward; after `UF`."},
    {S::Qualifier, "kfcv", "", "Velocity feed-forward; after `UF`."},
    {S::Qualifier, "cv", "", "A free word of the axis for programs (the same word as `sf`)."},
    {S::Qualifier, "mcp", "", "Motor command output of the axis (written while the loop is open)."},
    {S::Qualifier, "axst", "",
     "Axis status: 0x1 drive fault, 0x2 emergency off, 0x4 drive not ready, 0x8 and 0x10 left and "
     "right hardware limit, 0x20 and 0x40 software limits, 0x80 position error, 0x1000 profile "
     "end, 0x2000 loop closed, 0x4000 in position, 0x8000 user interrupt, 0x10000 position "
     "latched, 0x20000 home set, 0x40000 home input."},
    {S::Qualifier, "axstb", "",
     "One bit of `axst`, counted from 1: `A1.axstb.14` is bit 0x2000 (loop closed)."},
    {S::Qualifier, "lsm", "", "Free bytes of the axis's spooler."},
    {S::Qualifier, "sf", "", "A free word of the axis for programs (the same word as `cv`)."},
    {S::Qualifier, "digo", "",
     "The axis's digital outputs as one word: bit 0 is output 1; writing sets them all (DIN `M26`, "
     "`M27`, `M80`)."},
    {S::Qualifier, "digob", "",
     "One output, counted from 1: `A1.digob.3 := TRUE;` switches output 3 on."},
    {S::Qualifier, "varint", "",
     "`A1.varint[i]`: index 0 a free INTEGER of the axis; 1 a bit of the output mode; 602 the "
     "EtherCAT drive's error code."},
    {S::Qualifier, "vardbl", "", "`A1.vardbl[0]`: a free DOUBLE of the axis."},
    {S::Qualifier, "digi", "",
     "The axis's input word: bits 0 to 15 are inputs 1 to 16 (the I/O module's, shared by A1 to "
     "A3, A4 to A6, A7 and A8); bits 16 to 19 the encoder's flags, kept until reset: 16 event, 17 "
     "encoder error, 18 index pulse latched (set once the axis has passed its encoder's index "
     "mark: 262144 on an axis that moved), 19 probe input latched; bits 20 to 23 alarm inputs. "
     "Test an input with `AND` (`A1.digi AND 8` is input 4). Writing it (any value) clears the "
     "encoder flags."},
    {S::Qualifier, "digib", "", "One bit of `digi`, counted from 1: `A1.digib.4` is input 4."},
    {S::Qualifier, "ifs", "",
     "Interface status of the axis; a write resets the interface's error status."},
    {S::Qualifier, "ifsb", "", "One bit of `ifs`, counted from 1."},
    {S::Qualifier, "epc", "", "A status word of the whole board, the same for every axis."},
    {S::Qualifier, "lpndx", "",
     "Position latched at the encoder's index pulse (see `digi` bit 18)."},
    {S::Qualifier, "asmi", "", "The ZMU-9 family's name of `digi`."},
    {S::Qualifier, "asmib", "", "The ZMU-9 family's name of `digib`."},
    {S::Qualifier, "asms", "", "The ZMU-9 family's name of `ifs`."},
    {S::Qualifier, "asmsb", "", "The ZMU-9 family's name of `ifsb`."},
    {S::Qualifier, "asmepc", "", "The ZMU-9 family's name of `epc`."},
    {S::Qualifier, "asmo", "", "The ZMU-9 family's name of `digo`."},
    {S::Qualifier, "asmob", "", "The ZMU-9 family's name of `digob`."},

    // ---- Numbered names ----
    {S::Family, "CI", "", "The INTEGER user variables: `CI7` is `CI[7]`."},
    {S::Family, "CD", "", "The DOUBLE user variables: `CD7` is `CD[7]`."},
    {S::Family, "SR", "", "Serial I/O bus variables."},
    {S::Family, "IBSPD", "", "Interbus process data words."},
    {S::Family, "IBSCS", "", "Interbus control and status words."},

    // ---- DIN 66025 address words ----
    {S::DinWord, "CD", "", "`CD5 = 1.5`, `CD[5] 1.5`: a DOUBLE user variable."},
    {S::DinWord, "CI", "", "`CI5 = 7`: an INTEGER user variable."},
    {S::DinWord, "D", "", "Tool offset number: handed to task 0 (`CI2` = 3)."},
    {S::DinWord, "G", "", "G code (below)."},
    {S::DinWord, "L", "",
     "Label of a jump (`M96`) or subprogram call (`M98`), or a label read and ignored (`M97`); "
     "letters only (`L SUB`)."},
    {S::DinWord, "M", "", "M function (below)."},
    {S::DinWord, "N", "", "Set number; every block needs one unless set numbers are switched off."},
    {S::DinWord, "O", "", "Repeat count of a subprogram call (`M98 L SUB O3`)."},
    {S::DinWord, "S", "", "Spindle speed: handed to task 0 (`CI2` = 1, the value in `CD0`)."},
    {S::DinWord, "T", "", "Tool number: handed to task 0 (`CI2` = 2)."},
    {S::DinWord, "WRITE", "", "As in QPL: text into the task's text buffer."},
    {S::DinWord, "WRITECB", "", "As in QPL: text into the common buffer."},
    {S::DinWord, "WRITELN", "", "As in QPL: a completed line."},

    // ---- DIN 66025 letters ----
    {S::DinVariable, "F", "path unit/s",
     "Feed: the path velocity. It also sets the path end velocity `TRTVL`. Per minute after "
     "`G94`."},
    {S::DinVariable, "FF", "path unit/s", "The path end velocity alone."},
    {S::DinVariable, "I", "path unit",
     "Circle centre, first coordinate: absolute under `G90`, relative to the start under `G91`. "
     "Modal: a `G02`/`G03` block without `I` uses the value last written, also by an earlier "
     "program."},
    {S::DinVariable, "J", "path unit", "Circle centre, second coordinate; modal like `I`."},
    {S::DinVariable, "K", "path unit", "Circle centre, third coordinate."},
    {S::DinVariable, "R", "path unit",
     "A plain variable: no radius. `G02 X10 Y0 R5` turns about the centre `I`, `J` left by an "
     "earlier block or program, not with radius 5; give the centre with `I` and `J`."},

    // ---- DIN 66025 G codes ----
    {S::GCode, "G00", "",
     "Rapid move: each axis to its value at its own jog velocity `jvl` and acceleration `jac` "
     "(absolute or relative as `G90`/`G91` say). Modal.",
     H::Own},
    {S::GCode, "G01", "", "Line at the feed `F` with `TRAC` (a path move needs both). Modal.",
     H::Own},
    {S::GCode, "G02", "",
     "Clockwise arc to the axis values about the centre `I`, `J` (absolute under `G90`, relative "
     "under `G91`); `R` gives no radius. Modal.",
     H::Own},
    {S::GCode, "G03", "", "Counter-clockwise arc, as `G02`.", H::Own},
    {S::GCode, "G04", "s", "Dwell: `G04 1.5` waits 1.5 seconds.", H::Own},
    {S::GCode, "G53", "", "Cancels the zero offsets of the interpolation axes.", H::Own},
    {S::GCode, "G54", "", "Selects zero offset 1 of the system data (`AZO(0)`).", H::Own},
    {S::GCode, "G55", "", "Selects zero offset 2.", H::Own},
    {S::GCode, "G56", "", "Selects zero offset 3.", H::Own},
    {S::GCode, "G57", "", "Selects zero offset 4.", H::Own},
    {S::GCode, "G58", "", "Selects zero offset 5.", H::Own},
    {S::GCode, "G60", "",
     "`G60 X Y`: the axes named (without values) become the interpolation axes.", H::Own},
    {S::GCode, "G70", "",
     "Inch: path positions, velocities and accelerations in inch (`PU` := 1). Stays after the "
     "program.",
     H::Own},
    {S::GCode, "G71", "", "Metric: back to the axis unit (`PU` := 0).", H::Own},
    {S::GCode, "G90", "", "Absolute dimensions. Modal.", H::Own},
    {S::GCode, "G91", "", "Relative dimensions (also the arc centre). Modal.", H::Own},
    {S::GCode, "G92", "",
     "Sets the zero offset of the axes named: under `G90` the offset becomes the value, under "
     "`G91` the value is added.",
     H::Own},
    {S::GCode, "G93", "", "Inverse-time feed: allowed only in the `%` block; nothing is written.",
     H::Own},
    {S::GCode, "G94", "",
     "Feed per minute: `TU` := 1 (`F` and `TRAC` per minute and per minute squared, also the "
     "values already written) and `CUTVELCFG` := 0. Stays after the program.",
     H::Own},
    {S::GCode, "G150", "", "Plane choice off (state bit of `IPOLMODE`).", H::Own},
    {S::GCode, "G151", "", "Plane choice on.", H::Own},
    {S::GCode, "G17", "", "Plane XY: handed over; the handler decides.", H::HandedOver},
    {S::GCode, "G18", "", "Plane ZX: handed over.", H::HandedOver},
    {S::GCode, "G19", "", "Plane YZ: handed over.", H::HandedOver},
    {S::GCode, "G40", "",
     "Tool radius compensation off: handed over; the example handler does nothing with it.",
     H::HandedOver},
    {S::GCode, "G41", "",
     "Tool radius compensation left: handed over (the example handler runs the path "
     "uncompensated).",
     H::HandedOver},
    {S::GCode, "G42", "", "Tool radius compensation right: handed over.", H::HandedOver},
    {S::GCode, "G95", "",
     "Feed per revolution: no unit switch of this controller; handed over, and `F` stays per "
     "second (per minute after `G94`) unless the handler does something.",
     H::HandedOver},

    // ---- DIN 66025 M codes ----
    {S::MCode, "M17", "",
     "Returns from a subprogram called with `M98`; in the main program the task stops with error "
     "128.",
     H::Own},
    {S::MCode, "M26", "",
     "`M26 AAOO`: switches output OO (1 to 8, 0 all) of axis AA (from 1) on when the path gets "
     "there (`M26 203`: output 3 of axis 2).",
     H::Own},
    {S::MCode, "M27", "", "Switches an output off, as `M26`.", H::Own},
    {S::MCode, "M80", "", "`M80 X 5`: writes the output word of axis X (`X.digo := 5`).", H::Own},
    {S::MCode, "M96", "", "`M96 L name`: jumps to the label.", H::Own},
    {S::MCode, "M97", "", "The block's `L` words are read and ignored.", H::Own},
    {S::MCode, "M98", "", "`M98 L name [O n]`: calls the subprogram `%name` (n times).", H::Own},
    {S::MCode, "M00", "", "Program stop: handed over with the interpolation axes in `AXSEL`.",
     H::HandedOver},
    {S::MCode, "M01", "", "Optional stop: as `M00`.", H::HandedOver},
    {S::MCode, "M02", "",
     "End of the program: handed over; the part program stops there, its run paused, until the "
     "handler continues it (`examples/din_handler/` does).",
     H::HandedOver},
    {S::MCode, "M03", "", "Spindle on, clockwise: handed over.", H::HandedOver},
    {S::MCode, "M05", "", "Spindle off: handed over.", H::HandedOver},
    {S::MCode, "M06", "", "Tool change: handed over.", H::HandedOver},
    {S::MCode, "M30", "",
     "End of the program: handed over, and the program ends (its run ends; the next start begins "
     "at its top).",
     H::HandedOver},
};

}  // namespace

// Gives a read-only view of the whole table in source order, which is neither alphabetical nor
// numeric: G94 is followed by G150, G151 and then G17, and M98 by M00, because codes marked Own
// stand before those marked HandedOver. A caller therefore can't use a binary search on the name,
// and must compare the section as well as the name. Looking for "CD" by name alone would stop at
// the Predefined row for `CD[e]` and miss the Family row for `CD7` and the DinWord row for `CD5 =
// 1.5`; WRITE likewise has a Keyword row and a DinWord row.
std::span<const Description> Descriptions() {
    // The array converts to a span that holds just its address and its length, so no row is copied
    // and the call can be repeated at no real cost. The length comes from the initialiser list, so
    // a row added or removed above changes the span's size without a count to keep in step. The
    // view stays valid until the program ends because the array has static storage; a table local
    // to this function without `static` would leave the caller with a dangling span. Being
    // constexpr, the table is also complete before dynamic initialisation starts, so initialisers
    // of globals elsewhere can read it.
    return kDescriptions;
}

}  // namespace zmu::reference
