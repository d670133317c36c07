' Moves the mount that the Manager gives this program, reads the position
' back, switches the lamps and prints the status after each step.
'   cscript //nologo zavtor_move.vbs [application name]
Dim name
name = "zavtor example"
If WScript.Arguments.Count > 0 Then name = WScript.Arguments(0)

Set zavtor = CreateObject("Zavtor_dual_com.Zavtor")
zavtor.app_name = name
zavtor.initialize

' Absolute move to pan 20, tilt 10 (degrees).
zavtor.move_method = 1
zavtor.x = 20
zavtor.y = 10
zavtor.move
WScript.Echo "position " & FormatNumber(zavtor.x, 2) & " " & FormatNumber(zavtor.y, 2)
WScript.Echo "status " & zavtor.zvtr_info

' Relative move: 5 degrees further left, 2 up.
zavtor.move_method = 0
zavtor.x = -5
zavtor.y = 2
zavtor.move
WScript.Echo "position " & FormatNumber(zavtor.x, 2) & " " & FormatNumber(zavtor.y, 2)

' A control command and its result (1: carried out).
zavtor.control_cmd = "led=off"
WScript.Echo "control " & zavtor.control_result
WScript.Echo "status " & zavtor.zvtr_info
