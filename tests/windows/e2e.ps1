# End-to-end check of hitname.exe against real applications on a Windows
# desktop (the CI runner's): Notepad's text area and File menu, a WinForms
# form with a labelled edit field and a password field, a WPF window with a
# button and a password box, and a page in a Chromium-based browser (Chrome,
# else Edge). Elements are found with .NET's own UI Automation client, and
# hitname is asked at the centre of each; the names must be the ones a
# person would say, and the password must never appear in a reply.
#
# The browser is asked first by hitname, before any other UI Automation
# client has touched it: Chromium builds its accessibility tree only once a
# client asks, so that first reply (and how long it took) is what a fresh
# browser window answers.
#   e2e.ps1 -Helper path\to\hitname.exe
param([Parameter(Mandatory = $true)][string]$Helper)
$ErrorActionPreference = 'Stop'
Add-Type -AssemblyName UIAutomationClient, UIAutomationTypes
$A = [System.Windows.Automation.AutomationElement]
$Scope = [System.Windows.Automation.TreeScope]
$secret = 'correct horse battery staple'

function Wait-Window([string]$name, [int]$processId) {
  for ($i = 0; $i -lt 100; $i++) {
    $windows = $A::RootElement.FindAll($Scope::Children, [System.Windows.Automation.Condition]::TrueCondition)
    foreach ($w in $windows) {
      if (($name -and $w.Current.Name -like $name) -or ($processId -and $w.Current.ProcessId -eq $processId)) { return $w }
    }
    Start-Sleep -Milliseconds 200
  }
  throw "no window $name $processId"
}

function Find-Element($root, $controlType, [string]$name) {
  $condition = New-Object System.Windows.Automation.PropertyCondition($A::ControlTypeProperty, $controlType)
  foreach ($e in $root.FindAll($Scope::Descendants, $condition)) {
    if (-not $name -or $e.Current.Name -eq $name) { return $e }
  }
  throw "no $($controlType.ProgrammaticName) '$name'"
}

function Ask-Hitname($elements) {
  $lines = @()
  $i = 1
  foreach ($e in $elements) {
    $r = $e.Current.BoundingRectangle
    $lines += "$i $([int]($r.X + $r.Width / 2)) $([int]($r.Y + $r.Height / 2)) 0"
    $i++
  }
  $out = $lines | & $Helper
  if ($LASTEXITCODE -ne 0) { throw "hitname.exe ended with $LASTEXITCODE" }
  $text = $out -join "`n"
  Write-Host $text
  if ($text.Contains($secret)) { throw 'a reply holds the password' }
  return @($out | ForEach-Object { ($_ | ConvertFrom-Json).target })
}

# A top-level window's rectangle through Win32, which wakes no provider.
Add-Type @"
using System;
using System.Runtime.InteropServices;
public static class HitnameWin32 {
  [StructLayout(LayoutKind.Sequential)] public struct RECT { public int Left, Top, Right, Bottom; }
  [DllImport("user32.dll")] public static extern bool GetWindowRect(IntPtr window, out RECT rect);
}
"@

function Expect($target, [string]$name, [string]$rolePattern, [string]$app) {
  if (-not $target) { throw "no target where '$name' is" }
  if ($target.name -ne $name) { throw "expected the name '$name', got '$($target.name)'" }
  if ($target.role -notmatch $rolePattern) { throw "role '$($target.role)' for '$name' is not $rolePattern" }
  if ($app -and $target.app -ne $app) { throw "expected the application '$app', got '$($target.app)'" }
}

$formCode = @"
Add-Type -AssemblyName System.Windows.Forms
`$f = New-Object Windows.Forms.Form
`$f.Text = 'hitname check'; `$f.Width = 460; `$f.Height = 200; `$f.TopMost = `$true
`$l1 = New-Object Windows.Forms.Label; `$l1.Text = 'User name'; `$l1.SetBounds(10, 20, 100, 24)
`$t1 = New-Object Windows.Forms.TextBox; `$t1.Text = 'ada'; `$t1.SetBounds(120, 20, 300, 24)
`$l2 = New-Object Windows.Forms.Label; `$l2.Text = 'Password'; `$l2.SetBounds(10, 60, 100, 24)
`$t2 = New-Object Windows.Forms.TextBox; `$t2.UseSystemPasswordChar = `$true; `$t2.Text = '$secret'; `$t2.SetBounds(120, 60, 300, 24)
`$f.Controls.AddRange(@(`$l1, `$t1, `$l2, `$t2))
[Windows.Forms.Application]::Run(`$f)
"@
$wpfCode = @"
Add-Type -AssemblyName PresentationFramework
`$w = New-Object System.Windows.Window
`$w.Title = 'hitname wpf'; `$w.Width = 360; `$w.Height = 200; `$w.Topmost = `$true; `$w.Left = 500; `$w.Top = 300
`$panel = New-Object System.Windows.Controls.StackPanel
`$b = New-Object System.Windows.Controls.Button; `$b.Content = 'Save'; `$b.Height = 40
`$p = New-Object System.Windows.Controls.PasswordBox; `$p.Password = '$secret'; `$p.Height = 40
[void]`$panel.Children.Add(`$b); [void]`$panel.Children.Add(`$p)
`$w.Content = `$panel
[void]`$w.ShowDialog()
"@

# A page whose button covers the top of the viewport, so that the middle of
# the window is on it wherever the browser's own bars end, and a labelled
# field and a password field below.
function Test-Chromium {
  $browser = @("$env:ProgramFiles\Google\Chrome\Application\chrome.exe",
               "${env:ProgramFiles(x86)}\Google\Chrome\Application\chrome.exe",
               "${env:ProgramFiles(x86)}\Microsoft\Edge\Application\msedge.exe") |
    Where-Object { Test-Path $_ } | Select-Object -First 1
  if (-not $browser) { Write-Host 'no Chromium-based browser on this machine: page check skipped'; return }
  $page = Join-Path $env:TEMP 'hitname-page.html'
  $profileFolder = Join-Path $env:TEMP 'hitname-browser-profile'
  Set-Content -Path $page -Encoding UTF8 -Value @"
<!doctype html><title>hitname page</title>
<body style="margin:0">
<button style="display:block;width:100%;height:65vh;font-size:40px">Subscribe</button>
<label for="user">User name</label> <input id="user" value="ada">
<label for="pw">Password</label> <input id="pw" type="password" value="$secret">
</body>
"@
  Start-Process $browser -ArgumentList "--user-data-dir=$profileFolder", '--no-first-run',
    '--no-default-browser-check', '--new-window', '--window-position=40,40', '--window-size=1000,800', $page
  $handle = [IntPtr]::Zero
  for ($i = 0; $i -lt 100 -and $handle -eq [IntPtr]::Zero; $i++) {
    Start-Sleep -Milliseconds 200
    $handle = Get-Process chrome, msedge -ErrorAction SilentlyContinue | Where-Object { $_.MainWindowTitle -like 'hitname page*' } | Select-Object -First 1 -ExpandProperty MainWindowHandle
    if (-not $handle) { $handle = [IntPtr]::Zero }
  }
  if ($handle -eq [IntPtr]::Zero) { throw "the browser showed no page ($browser)" }
  Start-Sleep -Seconds 2  # the page painted
  $r = New-Object HitnameWin32+RECT
  [void][HitnameWin32]::GetWindowRect($handle, [ref]$r)
  $x = [int](($r.Left + $r.Right) / 2); $y = [int](($r.Top + $r.Bottom) / 2)
  # The first request into the fresh window, then the same point again.
  $clock = [System.Diagnostics.Stopwatch]::StartNew()
  $first = "1 $x $y 0" | & $Helper
  $took = $clock.ElapsedMilliseconds
  Write-Host "first request into the browser ($browser), $took ms: $first"
  $again = "2 $x $y 0" | & $Helper
  Write-Host "the same point again: $again"
  foreach ($line in @($first, $again)) {
    if ($line.Contains($secret)) { throw 'a reply holds the password' }
    Expect ($line | ConvertFrom-Json).target 'Subscribe' 'button' $null
  }
  $window = Wait-Window 'hitname page*' 0
  $fields = @($window.FindAll($Scope::Descendants, (New-Object System.Windows.Automation.PropertyCondition($A::ControlTypeProperty, [System.Windows.Automation.ControlType]::Edit))))
  $user = $fields | Where-Object { -not $_.Current.IsPassword } | Select-Object -First 1
  $password = $fields | Where-Object { $_.Current.IsPassword } | Select-Object -First 1
  if (-not $user -or -not $password) { throw 'the page has no fields in the UIA tree' }
  $answers = Ask-Hitname @($user, $password)
  Expect $answers[0] 'User name' 'text' $null
  Expect $answers[1] 'Password' 'password' $null
}

$form = Start-Process powershell -ArgumentList '-NoProfile', '-Command', $formCode -PassThru
$wpf = Start-Process powershell -ArgumentList '-NoProfile', '-STA', '-Command', $wpfCode -PassThru
$notepad = Start-Process notepad -PassThru
try {
  $formWindow = Wait-Window 'hitname check' 0
  $edit = [System.Windows.Automation.ControlType]::Edit
  $fields = @($formWindow.FindAll($Scope::Descendants, (New-Object System.Windows.Automation.PropertyCondition($A::ControlTypeProperty, $edit))))
  $user = $fields | Where-Object { -not $_.Current.IsPassword } | Select-Object -First 1
  $password = $fields | Where-Object { $_.Current.IsPassword } | Select-Object -First 1
  $answers = Ask-Hitname @($user, $password)
  Expect $answers[0] 'User name' 'text' $null
  Expect $answers[1] 'Password' 'password' $null

  $notepadWindow = Wait-Window '*Notepad*' $notepad.Id
  $notepadWindow.SetFocus()
  $area = try { Find-Element $notepadWindow ([System.Windows.Automation.ControlType]::Document) $null }
          catch { Find-Element $notepadWindow $edit $null }
  $file = Find-Element $notepadWindow ([System.Windows.Automation.ControlType]::MenuItem) 'File'
  $answers = Ask-Hitname @($area, $file)
  if (-not $answers[0] -or $answers[0].app -ne 'Notepad') { throw "Notepad's text area: $($answers[0] | ConvertTo-Json)" }
  Expect $answers[1] 'File' 'menu' 'Notepad'

  $wpfWindow = Wait-Window 'hitname wpf' 0
  $save = Find-Element $wpfWindow ([System.Windows.Automation.ControlType]::Button) 'Save'
  $box = @($wpfWindow.FindAll($Scope::Descendants, (New-Object System.Windows.Automation.PropertyCondition($A::ControlTypeProperty, $edit)))) |
    Where-Object { $_.Current.IsPassword } | Select-Object -First 1
  if (-not $box) { throw 'no password box in the WPF window' }
  $answers = Ask-Hitname @($save, $box)
  Expect $answers[0] 'Save' 'button' $null
  if (-not $answers[1] -or $answers[1].role -notmatch 'password') { throw "WPF password box: $($answers[1] | ConvertTo-Json)" }

  Test-Chromium
  Write-Host 'end-to-end: all answers as expected'
} finally {
  foreach ($p in @($form, $notepad, $wpf)) { if ($p) { Stop-Process -Id $p.Id -ErrorAction SilentlyContinue } }
  # The runner has no browser of its own open.
  Get-Process chrome, msedge -ErrorAction SilentlyContinue | Stop-Process -Force -ErrorAction SilentlyContinue
}
