// Moves the mount that the Manager gives this program, reads the position
// back, switches the lamps and prints the status after each step.
//   cscript //nologo zavtor_move.js [application name]
var name = WScript.Arguments.length > 0 ? WScript.Arguments(0) : "zavtor example";

var zavtor = new ActiveXObject("Zavtor_dual_com.Zavtor");
zavtor.app_name = name;
zavtor.initialize();

// Absolute move to pan 20, tilt 10 (degrees).
zavtor.move_method = 1;
zavtor.x = 20;
zavtor.y = 10;
zavtor.move();
WScript.Echo("position " + zavtor.x.toFixed(2) + " " + zavtor.y.toFixed(2));
WScript.Echo("status " + zavtor.zvtr_info);

// Relative move: 5 degrees further left, 2 up.
zavtor.move_method = 0;
zavtor.x = -5;
zavtor.y = 2;
zavtor.move();
WScript.Echo("position " + zavtor.x.toFixed(2) + " " + zavtor.y.toFixed(2));

// A control command and its result (1: carried out).
zavtor.control_cmd = "led=off";
WScript.Echo("control " + zavtor.control_result);
WScript.Echo("status " + zavtor.zvtr_info);
