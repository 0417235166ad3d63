(: The reference side of the XQuery differential run: evaluates the reference query of every
   statement of every case over the case's document and prints the answers, one line each.
   The cases file holds the prologue that every query starts with, then the cases.
   Output per case: "case <id>", then per statement "stmt" followed by the lines the query
   returns, or one line "error <code> <description>" when it fails. :)
declare option db:chop 'false';
declare variable $cases external;

let $all := doc($cases)/cases
let $prologue := string($all/prologue)
return string-join(
  for $c in $all/case
  let $d := parse-xml(string($c/doc))
  return (
    'case ' || $c/@id,
    for $s in $c/s
    return (
      'stmt',
      try { xquery:eval($prologue || string($s), map { 'd': $d, 'escape': string($c/@format) = '2' }) }
      catch * { 'error ' || $err:code || ' ' || normalize-space($err:description) }
    )
  ),
  '&#10;'
)
