# End-to-end check of hitname.exe against real applications on a Windows
# desktop (the CI runner's): Notepad's text area and File menu, and a
# WinForms form with a labelled edit field and a password field. Elements
# are found with .NET's own UI Automation client, and hitname is asked at
# the centre of each; the names must be the ones a person would say, and
# the password must never appear in a reply.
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
$form = Start-Process powershell -ArgumentList '-NoProfile', '-Command', $formCode -PassThru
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
  Write-Host 'end-to-end: all answers as expected'
} finally {
  Stop-Process -Id $form.Id -ErrorAction SilentlyContinue
  Stop-Process -Id $notepad.Id -ErrorAction SilentlyContinue
}
