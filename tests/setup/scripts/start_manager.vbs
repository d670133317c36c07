' A client program as an application writes it: creates the component and
' opens its connection, which starts the Manager if none runs.
Set zavtor = CreateObject("Zavtor_dual_com.Zavtor")
zavtor.app_name = "setup check"
zavtor.initialize
WScript.Echo "component created"
