Select * From SF_PAY
Where P_DATE > '2008-01-25' and P_DATE < '2008-01-25' And G_ID = 'member01' Order By P_DATE Desc, P_TIME Desc