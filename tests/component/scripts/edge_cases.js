// What a Zavtor object does before it has a connection, and the version
// probe. Prints one line per check for the test to compare.
var zavtor = new ActiveXObject("Zavtor_dual_com.Zavtor");
zavtor.initialize();
WScript.Echo("name after initialize without one [" + zavtor.app_name + "]");
zavtor.control_cmd = "led=on";
WScript.Echo("control_result before initialize " + zavtor.control_result);
zavtor.move_method = 2;
WScript.Echo("move_method " + zavtor.move_method);
zavtor.x = 1.5;
zavtor.y = -2.25;
zavtor.move();
WScript.Echo("x before initialize " + zavtor.x);
zavtor.app_name = "edge case";
WScript.Echo("name [" + zavtor.app_name + "]");
WScript.Echo("info [" + zavtor.zvtr_info + "]");
var version = new ActiveXObject("Zavtor_dual_com.ZavtorVersion");
WScript.Echo("version " + version.GetVersion());
var byVersionedName = new ActiveXObject("Zavtor_dual_com.Zavtor.1");
WScript.Echo("versioned name created " + typeof byVersionedName);
