// The same client in JScript, for the script host of the other bitness.
var zavtor = new ActiveXObject("Zavtor_dual_com.Zavtor");
zavtor.app_name = "setup check 64";
zavtor.initialize();
WScript.Echo("component created");
