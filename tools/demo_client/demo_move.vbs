' The demonstration's client program: creates the component, registers as
' "vbs demo", waits until the Manager gives it a mount (the user selects the
' program and a mount in the Manager's window and presses "Use Device"),
' then moves that mount and prints the status text after each move.
'   cscript //nologo demo_move.vbs
' Waits `seconds` by the clock (Wine's script host has no WScript.Sleep).
Sub Pause(seconds)
  Dim start
  start = Timer
  Do While Timer < start + seconds And Timer >= start
  Loop
End Sub

Set zavtor = CreateObject("Zavtor_dual_com.Zavtor")
zavtor.app_name = "vbs demo"
zavtor.initialize
WScript.Echo "vbs demo: initialized"

' Without a mount the status text is empty. Wait up to 60 s for one.
waited = 0
Do While Len(zavtor.zvtr_info) = 0 And waited < 600
  Pause 0.1
  waited = waited + 1
Loop
If Len(zavtor.zvtr_info) = 0 Then
  WScript.Echo "vbs demo: the Manager gave no mount"
  WScript.Quit 1
End If
WScript.Echo "vbs demo: given a mount: " & zavtor.zvtr_info

zavtor.move_method = 1
zavtor.x = 20
zavtor.y = 10
zavtor.move
WScript.Echo "moved to x=20 y=10: " & zavtor.zvtr_info

zavtor.move_method = 0
zavtor.x = -30
zavtor.y = 5
zavtor.move
WScript.Echo "moved by x=-30 y=5: " & zavtor.zvtr_info

zavtor.control_cmd = "led=on"
WScript.Echo "led=on: result " & zavtor.control_result & ": " & zavtor.zvtr_info

' Hold the mount a moment, so the Manager's window shows the program using it.
Pause 4
WScript.Echo "vbs demo: done"
